/*
 * Turns each Database and Batch operation into a JSON request on the SQLite method channel and
 * turns the replies into typed results. statement checks that the handle is open and adds its id.
 * The reply helpers check the reply's shape and move its elements out. openDatabase runs a
 * handshake: open, then version setup and the create and open callbacks, then an openDone call
 * reporting whether those steps succeeded.
 */
#include "packages/database/database.h"

#include <exception>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <utility>

#include "engine/channels/method_channel.h"

namespace packages {

using engine::Future;
using engine::Json;

namespace {

// The five real algorithms go by their lowercase names. none gives nullptr, which the callers send
// as JSON null.
const char* conflictName(ConflictAlgorithm conflict) {
  switch (conflict) {
    case ConflictAlgorithm::rollback:
      return "rollback";
    case ConflictAlgorithm::abort:
      return "abort";
    case ConflictAlgorithm::fail:
      return "fail";
    case ConflictAlgorithm::ignore:
      return "ignore";
    case ConflictAlgorithm::replace:
      return "replace";
    case ConflictAlgorithm::none:
      break;
  }
  return nullptr;
}

// One round trip to the plugin; its errors arrive as DatabaseException carrying SQLite's text.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters): the engine's messenger outlives the run
Future<Json> call(engine::BinaryMessenger& messenger, std::string method, Json arguments) {
  try {
    co_return co_await engine::MethodChannel(kSqliteChannel, messenger).invokeMethod(method, std::move(arguments));
  } catch (const engine::PlatformException& e) {
    // The plugin's error code and message carry over unchanged.
    throw DatabaseException(e.code, e.message);
  }
}

// A statement on a connection. The call is issued before the first suspension, so statements keep
// the order in which they were started.
Future<Json> statement(engine::BinaryMessenger* messenger, int64_t id, std::string method, Json arguments) {
  // A default handle (id -1, null messenger) fails with "database_closed" before anything is sent.
  if (id < 0 || !messenger) throw DatabaseException("database_closed", "The database is not open");
  // The connection id is written into the request, replacing any "id" member already there.
  arguments["id"] = id;
  co_return co_await call(*messenger, std::move(method), std::move(arguments));
}

// The arguments of a call, each member moved in: a braced list would copy them, and a row or a
// batch of rows can be large.
Json members(std::initializer_list<std::pair<const char*, std::reference_wrapper<Json>>> named) {
  Json out = Json::object();
  // Each value is moved out of the caller's Json, which is left moved-from. Callers pass locals
  // built only for this request.
  for (const auto& [name, value] : named) out[name] = std::move(value.get());
  return out;
}

// An absent text is sent as null, e.g. no where clause gives "where": null.
Json optionalText(std::optional<std::string> text) { return text ? Json(std::move(*text)) : Json(nullptr); }

Future<int64_t> integerReply(Future<Json> reply) { co_return (co_await std::move(reply)).get<int64_t>(); }

Future<void> voidReply(Future<Json> reply) { co_await std::move(reply); }

Future<Rows> rowsReply(Future<Json> reply) {
  Json rows = co_await std::move(reply);  // taken, not copied: a table can be large
  // Anything but an array, such as null or an object, fails as "bad_reply".
  if (!rows.is_array()) throw DatabaseException("bad_reply", "The database answered a query with no row list");
  Rows out;
  out.reserve(rows.size());
  for (auto& row : rows) out.push_back(std::move(row));
  co_return out;
}

Future<RowPage> pageReply(Future<Json> reply) {
  Json page = co_await std::move(reply);
  // A reply with no "rows" member fails here too, since the missing member reads as null and null
  // is not an array.
  if (!page.is_object() || !page["rows"].is_array())
    throw DatabaseException("bad_reply", "The database answered a page query with no row list");
  RowPage out;
  out.rows.reserve(page["rows"].size());
  for (auto& row : page["rows"]) out.rows.push_back(std::move(row));
  // An absent or non-integer "next" leaves next empty, which marks the last page.
  if (const Json& next = page["next"]; next.is_number_integer()) out.next = next.get<int64_t>();
  co_return out;
}

// Builds one batch entry, e.g. {"method": "delete", "arguments": {"table": ..., "where": ...,
// "whereArgs": ...}}.
Json operation(const char* method, Json arguments) {
  Json op = Json::object();
  op["method"] = method;
  op["arguments"] = std::move(arguments);
  return op;
}

Json conflictValue(ConflictAlgorithm conflict) {
  const char* c = conflictName(conflict);
  return c ? Json(c) : Json(nullptr);
}

// The reply must be an array holding one result per batch operation, and each result is moved into
// the vector.
Future<std::vector<Json>> resultsReply(Future<Json> reply) {
  Json results = co_await std::move(reply);
  if (!results.is_array()) throw DatabaseException("bad_reply", "The database answered a transaction with no results");
  std::vector<Json> out;
  out.reserve(results.size());
  for (auto& r : results) out.push_back(std::move(r));
  co_return out;
}

}  // namespace

// The parameters become named locals so that members can move them into the request.
Batch& Batch::insert(std::string table, Json values, ConflictAlgorithm conflict) {
  Json tableName(std::move(table)), c = conflictValue(conflict);
  operations_.push_back(operation("insert", members({{"table", tableName}, {"values", values}, {"conflict", c}})));
  return *this;
}

Batch& Batch::update(std::string table, Json values, std::optional<std::string> where, Json whereArgs,
                     ConflictAlgorithm conflict) {
  Json tableName(std::move(table)), w = optionalText(std::move(where)), c = conflictValue(conflict);
  operations_.push_back(operation(
      "update",
      members({{"table", tableName}, {"values", values}, {"where", w}, {"whereArgs", whereArgs}, {"conflict", c}})));
  return *this;
}

Batch& Batch::deleteRows(std::string table, std::optional<std::string> where, Json whereArgs) {
  Json tableName(std::move(table)), w = optionalText(std::move(where));
  operations_.push_back(operation("delete", members({{"table", tableName}, {"where", w}, {"whereArgs", whereArgs}})));
  return *this;
}

Batch& Batch::execute(std::string sql, Json arguments) {
  Json text(std::move(sql));
  operations_.push_back(operation("execute", members({{"sql", text}, {"arguments", arguments}})));
  return *this;
}

// Openness is judged only by the id being non-negative.
std::string Database::toString() const { return isOpen() ? "Database(" + path_ + ")" : "Database(closed)"; }

Future<int64_t> Database::getVersion() const {
  return integerReply(statement(messenger_, id_, "getVersion", Json::object()));
}

Future<void> Database::execute(std::string sql, Json arguments) const {
  return voidReply(
      statement(messenger_, id_, "execute", Json{{"sql", std::move(sql)}, {"arguments", std::move(arguments)}}));
}

Future<int64_t> Database::insert(std::string table, Json values, ConflictAlgorithm conflict) const {
  const char* c = conflictName(conflict);
  Json tableName(std::move(table)), conflictValue = c ? Json(c) : Json(nullptr);
  return integerReply(statement(messenger_, id_, "insert",
                                members({{"table", tableName}, {"values", values}, {"conflict", conflictValue}})));
}

// All rows go in one array in one call, in the given order.
Future<void> Database::insertAll(std::string table, std::vector<Json> rows, ConflictAlgorithm conflict) const {
  const char* c = conflictName(conflict);
  Json list = Json::array();
  auto& items = list.get_ref<Json::array_t&>();
  items.reserve(rows.size());
  for (auto& row : rows) items.push_back(std::move(row));
  Json tableName(std::move(table)), conflictValue = c ? Json(c) : Json(nullptr);
  return voidReply(statement(messenger_, id_, "insertAll",
                             members({{"table", tableName}, {"rows", list}, {"conflict", conflictValue}})));
}

Future<int64_t> Database::update(std::string table, Json values, std::optional<std::string> where, Json whereArgs,
                                 ConflictAlgorithm conflict) const {
  const char* c = conflictName(conflict);
  return integerReply(statement(messenger_, id_, "update",
                                Json{{"table", std::move(table)},
                                     {"values", std::move(values)},
                                     {"where", optionalText(std::move(where))},
                                     {"whereArgs", std::move(whereArgs)},
                                     {"conflict", c ? Json(c) : Json(nullptr)}}));
}

Future<Rows> Database::query(
    std::string table, std::optional<std::string> where, Json whereArgs,
    std::vector<std::string> columns) const {  // NOLINT(performance-unnecessary-value-param): moved below
  Json arguments{
      {"table", std::move(table)}, {"where", optionalText(std::move(where))}, {"whereArgs", std::move(whereArgs)}};
  // The columns member is sent only when some are named; leaving it out gives every column.
  if (!columns.empty()) arguments["columns"] = std::move(columns);
  return rowsReply(statement(messenger_, id_, "query", std::move(arguments)));
}

Future<int64_t> Database::count(std::string table, std::optional<std::string> where, Json whereArgs) const {
  return integerReply(statement(messenger_, id_, "count",
                                Json{{"table", std::move(table)},
                                     {"where", optionalText(std::move(where))},
                                     {"whereArgs", std::move(whereArgs)}}));
}

Future<RowPage> Database::queryPage(std::string table, int64_t limit, std::optional<int64_t> after) const {
  // With no after, the request holds null and the page starts at the first row.
  Json tableName(std::move(table)), limitValue(limit), afterValue = after ? Json(*after) : Json(nullptr);
  return pageReply(statement(messenger_, id_, "queryPage",
                             members({{"table", tableName}, {"limit", limitValue}, {"after", afterValue}})));
}

Future<int64_t> Database::deleteRows(std::string table, std::optional<std::string> where, Json whereArgs) const {
  return integerReply(statement(messenger_, id_, "delete",
                                Json{{"table", std::move(table)},
                                     {"where", optionalText(std::move(where))},
                                     {"whereArgs", std::move(whereArgs)}}));
}

Future<std::vector<Json>> Database::transaction(Batch batch) const {
  // The batch's operations are moved out whole as the "operations" array.
  Json operations = batch.take();
  return resultsReply(statement(messenger_, id_, "transaction", members({{"operations", operations}})));
}

// NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters): the engine's messenger outlives the run
Future<std::string> getDatabasesPath(engine::BinaryMessenger& messenger) {
  Json reply = co_await call(messenger, "getDatabasesPath", nullptr);
  co_return reply.get<std::string>();
}

// NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters): the engine's messenger outlives the run
Future<Database> openDatabase(engine::BinaryMessenger& messenger, std::string path, int64_t version,
                              OnDatabaseCreate onCreate, OnDatabaseOpen onOpen) {
  // The plugin answers a second open of a path only once the first has reported back, so the
  // steps below run once per connection and a concurrent open never sees a half-opened file.
  // Braced JSON built in a statement of its own: GCC mishandles initializer lists inside co_await.
  Json request = {{"path", std::filesystem::path(path).lexically_normal().string()}};
  // The path is normalised lexically first, so "data/./app.db" and "data/app.db" reach the plugin
  // as the same path.
  Json reply = co_await call(messenger, "openDatabase", std::move(request));
  Database database(messenger, reply.at("id").get<int64_t>(), reply.at("path").get<std::string>());
  // When the reply says the file was not newly opened, the handle is returned at once: no version
  // step, no callbacks, no openDone.
  if (!reply.at("opened").get<bool>()) co_return database;

  std::exception_ptr failure;
  try {
    const auto current = reply.at("version").get<int64_t>();
    // Example: a file at version 0 opened with version 3 runs onCreate(database, 3) and then
    // setVersion 3. A file at version 2 opened with version 3 skips onCreate and only sets 3. A
    // file already at 3 skips both.
    if (current != version) {
      if (current == 0 && onCreate) co_await onCreate(database, version);
      Json setVersion = {{"version", version}};
      co_await statement(&messenger, database.id(), "setVersion", std::move(setVersion));
    }
    // onOpen runs whether or not the version changed.
    if (onOpen) co_await onOpen(database);
  } catch (...) {
    // The failure is held rather than thrown, so openDone can still be sent before the open fails.
    failure = std::current_exception();
  }
  // "ok" is false exactly when a step above threw.
  Json done = {{"id", database.id()}, {"ok", !failure}};
  if (failure) {
    try {
      co_await call(messenger, "openDone", std::move(done));
    } catch (...) {
      // The open's own failure is the one worth reporting.
    }
    // The step's own error is what the open fails with.
    std::rethrow_exception(failure);
  }
  // On success an error from openDone is not swallowed: it fails the open.
  co_await call(messenger, "openDone", std::move(done));
  co_return database;
}

}  // namespace packages
