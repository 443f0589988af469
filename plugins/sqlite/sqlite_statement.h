#pragma once
// Running one SQL text on a connection, with every value bound as a parameter.
#include <sqlite3.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/runtime/json.h"

namespace plugins::sqlite {

// SQLite refused or failed a statement; what() is SQLite's own error text.
class SqliteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A request the layer cannot turn into a statement (a map as a value, a bad conflict name...).
class BadRequest : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Runs every statement of `sql`; `arguments` (a JSON list) are bound to the "?" placeholders of
// the first one, and each statement must have exactly as many placeholders as it is given values.
// Returns the rows of the last statement as ordered objects column -> value (INTEGER as a whole
// number, REAL as a floating-point number, TEXT as text, NULL as null, BLOB as a list of bytes).
engine::Json runStatements(sqlite3* db, const std::string& sql, const engine::Json& arguments);
// The same with the values given where they are: a row's values (a long text) are bound, not copied.
engine::Json runStatements(sqlite3* db, const std::string& sql, const std::vector<const engine::Json*>& arguments);

// "name" with embedded quotes doubled: a table or column name can never end the identifier.
std::string quoteIdentifier(const std::string& name);

}  // namespace plugins::sqlite
