#include "plugins/sqlite/sqlite_plugin.h"

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "engine/channels/method_channel.h"
#include "engine/runtime/worker.h"
#include "packages/database/channel.h"
#include "plugins/sqlite/sqlite_connections.h"
#include "plugins/sqlite/sqlite_statement.h"

namespace plugins {

namespace {

namespace fs = std::filesystem;
using engine::Json;
using engine::MethodCall;
using engine::MethodResult;
using sqlite::BadRequest;
using sqlite::Connections;
using sqlite::databasesDirectory;
using sqlite::PreparedStatement;
using sqlite::quoteIdentifier;
using sqlite::reportFailure;
using sqlite::runStatements;
using sqlite::userVersion;

constexpr const char* kChannel = packages::kSqliteChannel;

// "INSERT OR REPLACE" and friends: only SQLite's own names are accepted, never free text.
std::string conflictClause(const Json& conflict) {
  if (conflict.is_null()) return "";
  const auto name = conflict.get<std::string>();
  for (const char* known : {"rollback", "abort", "fail", "ignore", "replace"}) {
    if (name == known) {
      std::string upper;
      for (char c : name) upper += static_cast<char>(c - 'a' + 'A');
      return " OR " + upper;
    }
  }
  throw BadRequest("Unknown conflict algorithm " + name);
}

std::string whereClause(const Json& args) {
  auto it = args.find("where");
  if (it == args.end() || it->is_null()) return "";
  return " WHERE " + it->get<std::string>();
}

// The columns a query names, each quoted as an identifier of `table` (qualified, so that a name the
// table lacks fails instead of being read as a text); every column ("*") when it names none.
std::string columnList(const Json& args, const std::string& table) {
  auto it = args.find("columns");
  if (it == args.end() || it->is_null()) return "*";
  if (!it->is_array() || it->empty()) throw BadRequest("The columns are not a list of names");
  std::string out;
  for (const auto& column : *it) {
    if (!column.is_string()) throw BadRequest("The columns are not a list of names");
    if (!out.empty()) out += ", ";
    out += table + "." + quoteIdentifier(column.get<std::string>());
  }
  return out;
}

Json listArgument(const Json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return Json::array();
  if (!it->is_array()) throw BadRequest(std::string("The ") + key + " are not a list");
  return *it;
}

const Json& objectArgument(const Json& args, const char* key) {
  const Json& v = args.at(key);
  if (!v.is_object()) throw BadRequest(std::string("The ") + key + " are not a map of columns");
  return v;
}

// The INSERT of a row with these columns, in the row's order, one placeholder per column.
std::string insertSql(const std::string& table, const Json& args, const Json& values) {
  std::string sql = "INSERT" + conflictClause(args.value("conflict", Json())) + " INTO " + table;
  if (values.empty()) return sql + " DEFAULT VALUES";
  std::string names, marks;
  for (const auto& [column, value] : values.items()) {
    if (!names.empty()) names += ", ", marks += ", ";
    names += quoteIdentifier(column);
    marks += "?";
  }
  return sql + " (" + names + ") VALUES (" + marks + ")";
}

// The row's values are bound where they are: a copy would double what a long text costs.
void insertRow(sqlite3* db, const std::string& table, const Json& args, const Json& values) {
  PreparedStatement(db, insertSql(table, args, values)).run(values);
}

// The rows changed.
int64_t updateRows(sqlite3* db, const std::string& table, const Json& args) {
  const Json& values = objectArgument(args, "values");
  if (values.empty()) throw BadRequest("No values to update");
  std::string sets;
  Json bound = Json::array();
  for (const auto& [column, value] : values.items()) {
    if (!bound.empty()) sets += ", ";
    sets += quoteIdentifier(column) + " = ?";
    bound.push_back(value);
  }
  for (const auto& a : listArgument(args, "whereArgs")) bound.push_back(a);
  runStatements(
      db, "UPDATE" + conflictClause(args.value("conflict", Json())) + " " + table + " SET " + sets + whereClause(args),
      bound);
  return static_cast<int64_t>(sqlite3_changes64(db));
}

// The rows deleted.
int64_t deleteRows(sqlite3* db, const std::string& table, const Json& args) {
  runStatements(db, "DELETE FROM " + table + whereClause(args), listArgument(args, "whereArgs"));
  return static_cast<int64_t>(sqlite3_changes64(db));
}

// One write of a transaction: its result as the single statement's call would give it.
Json runWrite(sqlite3* db, const Json& operation) {
  if (!operation.is_object()) throw BadRequest("A statement of a transaction is not an object");
  const std::string method = operation.at("method").get<std::string>();
  const Json& args = operation.at("arguments");
  if (!args.is_object()) throw BadRequest("The arguments of a statement are not a map");
  if (method == "execute") {
    runStatements(db, args.at("sql").get<std::string>(), listArgument(args, "arguments"));
    return nullptr;
  }
  const std::string table = quoteIdentifier(args.at("table").get<std::string>());
  if (method == "insert") {
    insertRow(db, table, args, objectArgument(args, "values"));
    return static_cast<int64_t>(sqlite3_last_insert_rowid(db));
  }
  if (method == "update") return updateRows(db, table, args);
  if (method == "delete") return deleteRows(db, table, args);
  throw BadRequest("A transaction cannot run " + method);
}

// Every write or none: one commit for the lot. A conflict clause of ROLLBACK ends the transaction
// itself, so the rollback below may find none to end.
Json runTransaction(sqlite3* db, const Json& operations) {
  if (!operations.is_array()) throw BadRequest("The statements of a transaction are not a list");
  runStatements(db, "SAVEPOINT batch", Json::array());
  Json results = Json::array();
  try {
    for (const auto& operation : operations) results.push_back(runWrite(db, operation));
  } catch (...) {
    try {
      runStatements(db, "ROLLBACK TO batch", Json::array());
      runStatements(db, "RELEASE batch", Json::array());
    } catch (const std::exception&) {
    }
    throw;
  }
  runStatements(db, "RELEASE batch", Json::array());
  return results;
}

class SqlitePlugin {
 public:
  // The connections are made before the worker, and the worker's jobs alone touch them.
  explicit SqlitePlugin(fs::path dataDir) : dataDir_(dataDir), connections_(std::move(dataDir)) {
    connections_.moveTo(worker_.threadId());
  }

  void handle(MethodCall call, std::shared_ptr<MethodResult> result) {
    // The worker is joined before the connections go, so `this` outlives every job.
    worker_.submit([this, call = std::move(call), result = std::move(result)]() mutable {
      try {
        run(call, result);
      } catch (...) {
        reportFailure(*result);
      }
    });
  }

 private:
  void run(MethodCall& call, const std::shared_ptr<MethodResult>& result) {
    const Json& args = call.arguments;
    const std::string& m = call.method;
    if (m == "getDatabasesPath") return result->success(databasesDirectory(dataDir_).string());
    if (m == "openDatabase") return connections_.open(args.at("path").get<std::string>(), result);
    if (m == "openDone") {
      connections_.openDone(args.at("id").get<int64_t>(), args.at("ok").get<bool>());
      return result->success(nullptr);
    }

    sqlite3* db = connections_.db(args.at("id").get<int64_t>());
    if (m == "getVersion") return result->success(userVersion(db));
    if (m == "setVersion") {
      const Json& v = args.at("version");
      if (!v.is_number_integer()) throw BadRequest("The version is not a whole number");
      // PRAGMA takes no parameters; the text is built from a checked integer only.
      runStatements(db, "PRAGMA user_version = " + std::to_string(v.get<int64_t>()), Json::array());
      return result->success(nullptr);
    }
    if (m == "execute") {
      runStatements(db, args.at("sql").get<std::string>(), listArgument(args, "arguments"));
      return result->success(nullptr);
    }
    if (m == "transaction") return result->success(runTransaction(db, args.at("operations")));
    const std::string table = quoteIdentifier(args.at("table").get<std::string>());
    if (m == "insert") {
      insertRow(db, table, args, objectArgument(args, "values"));
      return result->success(static_cast<int64_t>(sqlite3_last_insert_rowid(db)));
    }
    if (m == "insertAll") {
      const Json& rows = args.at("rows");
      if (!rows.is_array()) throw BadRequest("The rows are not a list");
      runStatements(db, "SAVEPOINT insert_all", Json::array());
      try {
        // Rows with the same columns in the same order share one prepared statement.
        std::optional<PreparedStatement> prepared;
        for (const auto& row : rows) {
          if (!row.is_object()) throw BadRequest("A row to insert is not an object");
          std::string sql = insertSql(table, args, row);
          if (!prepared || prepared->sql() != sql) {
            prepared.reset();
            prepared.emplace(db, sql);
          }
          prepared->run(row);
        }
      } catch (...) {
        // The rows before the failing one stay, as with separate inserts. A conflict clause of
        // ROLLBACK has already ended the transaction, and with it the savepoint.
        try {
          runStatements(db, "RELEASE insert_all", Json::array());
        } catch (const std::exception&) {
        }
        throw;
      }
      runStatements(db, "RELEASE insert_all", Json::array());
      // Let go here, before the caller goes on: freed while the caller builds its next rows, they
      // would make both threads wait on the allocator.
      call.arguments.erase("rows");
      return result->success(nullptr);
    }
    if (m == "update") return result->success(updateRows(db, table, args));
    if (m == "query")
      return result->success(runStatements(db,
                                           "SELECT " + columnList(args, table) + " FROM " + table + whereClause(args),
                                           listArgument(args, "whereArgs")));
    if (m == "count") {
      const Json rows = runStatements(db, "SELECT COUNT(*) AS count FROM " + table + whereClause(args),
                                      listArgument(args, "whereArgs"));
      return result->success(rows.at(0).at("count"));
    }
    if (m == "queryPage") {
      const Json& limit = args.at("limit");
      if (!limit.is_number_integer() || limit.get<int64_t>() < 1)
        throw BadRequest("The page size is not a whole number above 0");
      const Json& after = args.value("after", Json());
      if (!after.is_null() && !after.is_number_integer()) throw BadRequest("The page start is not a whole number");
      // The rowid leads each row only to say where the next page starts; the rows keep every column.
      Json bound = after.is_null() ? Json::array({limit}) : Json::array({after, limit});
      PreparedStatement page(db, "SELECT rowid, * FROM " + table + (after.is_null() ? "" : " WHERE rowid > ?") +
                                     " ORDER BY rowid LIMIT ?");
      Json rows = Json::array();
      int64_t last = 0;
      page.run(bound, [&](sqlite3_stmt* row) {
        last = sqlite3_column_int64(row, 0);
        rows.push_back(sqlite::rowObject(row, 1));
      });
      const bool full = rows.size() == limit.get<size_t>();
      Json reply = Json::object();
      reply["rows"] = std::move(rows);
      reply["next"] = full ? Json(last) : Json(nullptr);
      return result->success(std::move(reply));
    }
    if (m == "delete") return result->success(deleteRows(db, table, args));
    result->notImplemented();
  }

  const fs::path dataDir_;
  Connections connections_;
  engine::SerialWorker worker_;  // declared last: stopped (after its queued jobs) before the connections close
};

}  // namespace

void registerSqlitePlugin(engine::PluginRegistrar& registrar, std::filesystem::path dataDir) {
  auto plugin = std::make_shared<SqlitePlugin>(std::move(dataDir));
  std::weak_ptr<SqlitePlugin> weak = plugin;
  engine::MethodChannel(kChannel, registrar.messenger())
      .setMethodCallHandler([weak](MethodCall call, std::shared_ptr<MethodResult> result) {
        auto live = weak.lock();
        if (!live) return result->error("database_closed", "The database plugin has been shut down");
        live->handle(std::move(call), std::move(result));
      });
  registrar.addPlugin(plugin);
}

}  // namespace plugins
