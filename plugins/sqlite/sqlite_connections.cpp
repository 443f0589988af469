#include "plugins/sqlite/sqlite_connections.h"

#include "plugins/common/directories.h"
#include "plugins/sqlite/sqlite_statement.h"

namespace plugins::sqlite {

namespace fs = std::filesystem;
using engine::Json;
using engine::MethodResult;

namespace {

constexpr const char* kWhat = "The database connections";

// A commit appends to the write-ahead log and syncs it once, where a rollback journal is created,
// synced with the database several times and deleted again for every commit. synchronous=FULL syncs
// the log at each commit, so a committed row survives a power cut or a crash of the system (with
// NORMAL the log is synced only at checkpoints: the last commits would survive a crash of the app,
// not of the machine). A log that a large write grew is cut back once its pages are checkpointed.
void useWriteAheadLog(sqlite3* db) {
  runStatements(db, "PRAGMA journal_mode = WAL", Json::array());
  runStatements(db, "PRAGMA synchronous = FULL", Json::array());
  runStatements(db, "PRAGMA journal_size_limit = 8388608", Json::array());
}

}  // namespace

fs::path databasesDirectory(const fs::path& dataDir) {
  fs::path dir = dataDirectory(dataDir) / "databases";
  ensurePrivateDirectory(dir);
  return dir;
}

int64_t userVersion(sqlite3* db) {
  return runStatements(db, "PRAGMA user_version", Json::array()).at(0).at("user_version").get<int64_t>();
}

void reportFailure(MethodResult& result) {
  try {
    throw;
  } catch (const SqliteError& e) {
    result.error("sqlite_error", e.what());
  } catch (const DatabaseClosed& e) {
    result.error("database_closed", e.what());
  } catch (const BadRequest& e) {
    result.error("bad_arguments", e.what());
  } catch (const Json::exception& e) {
    result.error("bad_arguments", e.what());
  } catch (const std::exception& e) {
    result.error("database_error", e.what());
  }
}

Connections::~Connections() {
  for (auto& [id, c] : byId_) sqlite3_close_v2(c.db);
}

template <class F>
void Connections::answer(const std::shared_ptr<MethodResult>& result, F fn) {
  try {
    fn();
  } catch (...) {
    reportFailure(*result);
  }
}

void Connections::open(const std::string& requested, const std::shared_ptr<MethodResult>& result) {
  thread_.check(kWhat);
  fs::path path(requested);
  if (path.is_relative()) path = databasesDirectory(dataDir_) / path;
  const std::string key = fs::weakly_canonical(path).string();
  if (auto it = byPath_.find(key); it != byPath_.end()) {
    Connection& c = byId_.at(it->second);
    if (c.ready)
      result->success(openReply(c, false));
    else
      c.waiting.push_back(result);
    return;
  }
  // SQLite would create the file world-readable; its journals take the mode of the database file.
  ensurePrivateFile(key);
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(key.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) !=
      SQLITE_OK) {
    std::string message = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close_v2(db);
    throw SqliteError(message);
  }
  Connection c{nextId_++, key, db, false, {}};
  Json reply;
  try {
    useWriteAheadLog(db);
    reply = openReply(c, true);
  } catch (...) {
    sqlite3_close_v2(db);
    throw;
  }
  byPath_[key] = c.id;
  byId_.emplace(c.id, std::move(c));
  result->success(std::move(reply));
}

void Connections::openDone(int64_t id, bool ok) {
  thread_.check(kWhat);
  Connection& c = at(id);
  auto waiting = std::move(c.waiting);
  c.waiting.clear();
  if (ok) {
    c.ready = true;
    for (auto& w : waiting) answer(w, [&] { w->success(openReply(c, false)); });
    return;
  }
  // The opener's steps failed: close, and let the next waiting open start afresh.
  const std::string path = c.path;
  sqlite3_close_v2(c.db);
  byPath_.erase(path);
  byId_.erase(id);
  for (auto& w : waiting) answer(w, [&] { open(path, w); });
}

sqlite3* Connections::db(int64_t id) {
  thread_.check(kWhat);
  return at(id).db;
}

Connections::Connection& Connections::at(int64_t id) {
  auto it = byId_.find(id);
  if (it == byId_.end()) throw DatabaseClosed();
  return it->second;
}

Json Connections::openReply(const Connection& c, bool opened) {
  return Json{{"id", c.id}, {"path", c.path}, {"version", userVersion(c.db)}, {"opened", opened}};
}

}  // namespace plugins::sqlite
