#pragma once
// The App-side SQLite access layer. Everything goes through the "vintrel/sqlite" method channel;
// the plugin behind it runs the statements of every connection one at a time, in issue order.
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/channels/binary_messenger.h"
#include "engine/runtime/future.h"
#include "engine/runtime/json.h"
#include "packages/database/channel.h"

namespace packages {

// A failed statement (or an operation on a database that is not open). what() is SQLite's own
// error text, or the access layer's when the statement never reached SQLite.
class DatabaseException : public std::runtime_error {
 public:
  DatabaseException(std::string code, const std::string& message)
      : std::runtime_error(message), code(std::move(code)) {}
  std::string code;
};

enum class ConflictAlgorithm { none, rollback, abort, fail, ignore, replace };

using Row = engine::Json;                // an ordered object: column -> value
using Rows = std::vector<engine::Json>;  // in the order SQLite returned them

// One page of a table read a page at a time (Database::queryPage).
struct RowPage {
  Rows rows;
  // Where the next page starts; absent once the table's last row has been given.
  std::optional<int64_t> next;
};

// Statements to run as one transaction (Database::transaction), in the order they were added.
// Only writes: inserts, updates, deletes and plain statements.
class Batch {
 public:
  Batch& insert(std::string table, engine::Json values, ConflictAlgorithm conflict = ConflictAlgorithm::none);
  Batch& update(std::string table, engine::Json values, std::optional<std::string> where = std::nullopt,
                engine::Json whereArgs = engine::Json::array(), ConflictAlgorithm conflict = ConflictAlgorithm::none);
  Batch& deleteRows(std::string table, std::optional<std::string> where = std::nullopt,
                    engine::Json whereArgs = engine::Json::array());
  Batch& execute(std::string sql, engine::Json arguments = engine::Json::array());

  bool empty() const { return operations_.empty(); }
  size_t size() const { return operations_.size(); }
  // The operations as the plugin takes them: [{"method", "arguments"}, ...].
  engine::Json take() { return std::exchange(operations_, engine::Json::array()); }

 private:
  engine::Json operations_ = engine::Json::array();
};

// The handle of one open database file. Small and copyable: copies name the same connection.
// A default-constructed handle names no database; every statement on it fails.
class Database {
 public:
  Database() = default;
  Database(engine::BinaryMessenger& messenger, int64_t id, std::string path)
      : messenger_(&messenger), id_(id), path_(std::move(path)) {}

  bool isOpen() const { return id_ >= 0; }
  int64_t id() const { return id_; }
  const std::string& path() const { return path_; }
  // For console prints: "Database(<path>)", or "Database(closed)".
  std::string toString() const;

  // SQLite's user version of the file.
  engine::Future<int64_t> getVersion() const;
  // Runs a statement (values bound to its "?" placeholders); completes with nothing.
  engine::Future<void> execute(std::string sql, engine::Json arguments = engine::Json::array()) const;
  // Completes with the rowid of the inserted row.
  engine::Future<int64_t> insert(std::string table, engine::Json values,
                                 ConflictAlgorithm conflict = ConflictAlgorithm::none) const;
  // Inserts the rows in order in one transaction (one disk sync instead of one per row). When a
  // row fails, the rows before it stay stored, the later ones are not inserted, and the call fails
  // with that row's error, as separate inserts stopping at the first failure would.
  engine::Future<void> insertAll(std::string table, std::vector<engine::Json> rows,
                                 ConflictAlgorithm conflict = ConflictAlgorithm::none) const;
  // Completes with the number of rows changed.
  engine::Future<int64_t> update(std::string table, engine::Json values,
                                 std::optional<std::string> where = std::nullopt,
                                 engine::Json whereArgs = engine::Json::array(),
                                 ConflictAlgorithm conflict = ConflictAlgorithm::none) const;
  // Every column of every row, or of the rows the where clause selects; only the `columns` named, in
  // that order, when some are (a large column that the caller does not need is then never read).
  engine::Future<Rows> query(std::string table, std::optional<std::string> where = std::nullopt,
                             engine::Json whereArgs = engine::Json::array(),
                             std::vector<std::string> columns = {}) const;
  // How many rows the table holds, or the rows the where clause selects.
  engine::Future<int64_t> count(std::string table, std::optional<std::string> where = std::nullopt,
                                engine::Json whereArgs = engine::Json::array()) const;
  // At most `limit` rows of the table, every column, starting after `after` (a page's `next`; from
  // the first row when absent). The pages read in turn give the rows in rowid order, the order
  // query(table) gives them for a table whose columns no single index covers, so a long table is
  // read without all of its rows being in memory at once. Rows changed between two pages are seen
  // as they are when their page is read.
  engine::Future<RowPage> queryPage(std::string table, int64_t limit,
                                    std::optional<int64_t> after = std::nullopt) const;
  // Completes with the number of rows deleted.
  engine::Future<int64_t> deleteRows(std::string table, std::optional<std::string> where = std::nullopt,
                                     engine::Json whereArgs = engine::Json::array()) const;
  // Runs the batch's statements in one transaction: either all of them take effect or, when one
  // fails, none does and the call fails with that statement's error. Completes with one result per
  // statement, in order: an insert's rowid, the rows an update or delete changed, null for a plain
  // statement. Statements issued before it run before it, those issued after it run after it.
  engine::Future<std::vector<engine::Json>> transaction(Batch batch) const;

  friend bool operator==(const Database& a, const Database& b) { return a.id_ == b.id_; }

 private:
  engine::BinaryMessenger* messenger_ = nullptr;
  int64_t id_ = -1;
  std::string path_;
};

// Runs once, right after a file has been created (its user version was 0), with the requested version.
using OnDatabaseCreate = std::function<engine::Future<void>(Database, int64_t version)>;
// Runs once per run, when the file is first opened; the open completes only after it has.
using OnDatabaseOpen = std::function<engine::Future<void>(Database)>;

// The app's own databases directory (private to the app, kept across restarts).
engine::Future<std::string> getDatabasesPath(engine::BinaryMessenger& messenger);

// Opens the file at `path` (created when missing) and sets its user version to `version`.
// Opens of one path are serialised: an open of a path that is already open waits for the open
// in progress and completes with the same handle without running either step. When a step
// fails the connection is closed again and the open fails with that error.
engine::Future<Database> openDatabase(engine::BinaryMessenger& messenger, std::string path, int64_t version,
                                      OnDatabaseCreate onCreate = nullptr, OnDatabaseOpen onOpen = nullptr);

}  // namespace packages
