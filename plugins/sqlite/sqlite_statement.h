#pragma once
// Running one SQL text on a connection, with every value bound as a parameter.
#include <sqlite3.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "engine/runtime/json.h"
#include "engine/runtime/thread_check.h"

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

// The current row of a statement as an ordered object column -> value, from column `first` on.
engine::Json rowObject(sqlite3_stmt* stmt, int first = 0);

// One statement kept prepared while it runs again and again with other values, as the rows of one
// insert do: preparing costs more than running a small insert. Errors are those of runStatements.
// It runs on the thread that prepared it (in debug builds a run from another thread aborts).
class PreparedStatement {
 public:
  PreparedStatement(sqlite3* db, const std::string& sql);
  const std::string& sql() const { return sql_; }
  // Binds `values` (a JSON list, or an object's values in its order) to the placeholders and runs
  // the statement to its end; rows it yields are dropped.
  void run(const engine::Json& values);
  // The same, handing each row to `onRow` while it is the statement's current row.
  void run(const engine::Json& values, const std::function<void(sqlite3_stmt*)>& onRow);

 private:
  struct Finalize {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
  };
  sqlite3* db_;
  std::string sql_;
  std::unique_ptr<sqlite3_stmt, Finalize> stmt_;
  engine::ThreadChecker thread_{"the one that prepared it", "prepare and run it on the database worker"};
};

// "name" with embedded quotes doubled: a table or column name can never end the identifier.
std::string quoteIdentifier(const std::string& name);

}  // namespace plugins::sqlite
