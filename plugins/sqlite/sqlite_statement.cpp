/*
 * Turns SQL text and JSON values into SQLite calls. runStatements prepares each statement of a
 * text in turn, binds the JSON list to the first one only, steps each statement to its end and
 * keeps just the last one's rows. PreparedStatement prepares a single statement once, then rebinds
 * and reruns it on each call. Both bind through bindAll, which checks the placeholder count before
 * binding each value by its JSON type. Both read rows through rowObject, which converts each
 * column by the type of the value it holds. SQLite failures become SqliteError with the
 * connection's message, and values or argument shapes that cannot be bound become BadRequest.
 */
#include "plugins/sqlite/sqlite_statement.h"

#include <cstdint>
#include <limits>
#include <memory>

namespace plugins::sqlite {

using engine::Json;

namespace {

// The unique_ptr deleter finalizes the statement on every exit from runStatements, including when
// binding or stepping throws.
struct Finalize {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, Finalize>;

// Reads the connection's latest message, so it must be called while the failing call is still the
// last one made on db.
[[noreturn]] void fail(sqlite3* db) { throw SqliteError(sqlite3_errmsg(db)); }

void bind(sqlite3* db, sqlite3_stmt* stmt, int index, const Json& value) {
  int rc = SQLITE_OK;
  switch (value.type()) {
    case Json::value_t::null:
      rc = sqlite3_bind_null(stmt, index);
      break;
    case Json::value_t::boolean:
      // Booleans are stored as INTEGER 0 or 1, so they read back as whole numbers, not as true or
      // false.
      rc = sqlite3_bind_int64(stmt, index, value.get<bool>() ? 1 : 0);
      break;
    case Json::value_t::number_integer:
      rc = sqlite3_bind_int64(stmt, index, value.get<int64_t>());
      break;
    case Json::value_t::number_unsigned: {
      auto v = value.get<uint64_t>();
      // A value above the int64 maximum, such as 9223372036854775808, has no INTEGER form, so it
      // is refused rather than wrapped to a negative number.
      if (v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        throw BadRequest("The value " + value.dump() + " does not fit an INTEGER column");
      rc = sqlite3_bind_int64(stmt, index, static_cast<int64_t>(v));
      break;
    }
    case Json::value_t::number_float:
      rc = sqlite3_bind_double(stmt, index, value.get<double>());
      break;
    case Json::value_t::string: {
      const auto& text = value.get_ref<const std::string&>();
      // The value outlives the statement's run, so SQLite reads the text where it is, not from a copy.
      rc = sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
      break;
    }
    default:
      throw BadRequest("Unsupported value " + value.dump() + ": store maps and lists as JSON text");
  }
  if (rc != SQLITE_OK) fail(db);
}

// The conversion follows the type of the value stored in this row, not the column's declared type.
Json column(sqlite3_stmt* stmt, int i) {
  switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_INTEGER:
      return Json(static_cast<int64_t>(sqlite3_column_int64(stmt, i)));
    case SQLITE_FLOAT:
      return Json(sqlite3_column_double(stmt, i));
    case SQLITE_TEXT: {
      // The text is fetched before its byte count, the order SQLite asks for, so the count matches
      // the UTF-8 text that was read.
      auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
      return Json(std::string(text, static_cast<size_t>(sqlite3_column_bytes(stmt, i))));
    }
    case SQLITE_BLOB: {
      auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, i));
      Json out = Json::array();
      // Each byte becomes a number from 0 to 255, so a 3-byte blob reads back as a list of three
      // numbers.
      for (int k = 0, n = sqlite3_column_bytes(stmt, i); k < n; ++k) out.push_back(bytes[k]);
      return out;
    }
    default:
      return Json(nullptr);
  }
}

void bindAll(sqlite3* db, sqlite3_stmt* stmt, const Json& args) {
  const int placeholders = sqlite3_bind_parameter_count(stmt);
  // The count must match exactly. "INSERT INTO t VALUES (?, ?)" given [1] throws "1 values given
  // for 2 placeholders", and a statement without placeholders needs an empty list.
  if (static_cast<size_t>(placeholders) != args.size())
    throw BadRequest(std::to_string(args.size()) + " values given for " + std::to_string(placeholders) +
                     " placeholders");
  int index = 0;
  // Placeholder indexes start at 1, hence the pre-increment.
  for (const auto& value : args) bind(db, stmt, ++index, value);
}

}  // namespace

Json runStatements(sqlite3* db, const std::string& sql, const Json& arguments) {
  if (!arguments.is_null() && !arguments.is_array()) throw BadRequest("The statement arguments are not a list");
  // Every later statement is bound against this empty list, so any placeholder in it fails the
  // count check.
  const Json none = Json::array();
  const char* next = sql.c_str();
  const char* end = next + sql.size();
  Json rows = Json::array();
  bool first = true;
  while (next < end) {
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db, next, static_cast<int>(end - next), &raw, &tail) != SQLITE_OK) fail(db);
    next = tail;
    // first stays true here, so the arguments go to the first statement that actually prepares.
    if (!raw) continue;  // only blanks or a comment were left
    Statement stmt(raw);
    const Json& args = first && arguments.is_array() ? arguments : none;
    first = false;
    bindAll(db, raw, args);

    // The rows are cleared for each statement, so only the last statement's rows are returned, and
    // an empty text returns an empty list.
    rows = Json::array();
    for (;;) {
      const int rc = sqlite3_step(raw);
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) fail(db);
      rows.push_back(rowObject(raw));
    }
  }
  return rows;
}

PreparedStatement::PreparedStatement(sqlite3* db, const std::string& sql) : db_(db), sql_(sql) {
  sqlite3_stmt* raw = nullptr;
  // With no tail pointer only the first statement of sql is prepared, and any text after it is
  // never run.
  if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &raw, nullptr) != SQLITE_OK) fail(db);
  if (!raw) throw BadRequest("No statement to run");
  stmt_.reset(raw);
}

// Keys are the column names, so two result columns with the same name share one key and the later
// value replaces the earlier one.
Json rowObject(sqlite3_stmt* stmt, int first) {
  Json row = Json::object();
  for (int c = first, columns = sqlite3_column_count(stmt); c < columns; ++c)
    row[sqlite3_column_name(stmt, c)] = column(stmt, c);
  return row;
}

void PreparedStatement::run(const Json& values) { run(values, nullptr); }

void PreparedStatement::run(const Json& values, const std::function<void(sqlite3_stmt*)>& onRow) {
  thread_.check("A prepared statement");
  if (!values.is_array() && !values.is_object()) throw BadRequest("The statement arguments are not a list");
  sqlite3_stmt* raw = stmt_.get();
  // A failed run leaves its error on the statement until the reset; the next run starts clean.
  sqlite3_reset(raw);
  sqlite3_clear_bindings(raw);
  bindAll(db_, raw, values);
  for (;;) {
    const int rc = sqlite3_step(raw);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) fail(db_);
    if (onRow) onRow(raw);
  }
  // Resetting after the last step leaves the statement inactive between runs.
  sqlite3_reset(raw);
}

// Doubles each quote, so my"tab becomes "my""tab".
std::string quoteIdentifier(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

}  // namespace plugins::sqlite
