#pragma once
// The database worker's open connections, one per database path.
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/channels/method_channel.h"
#include "engine/runtime/thread_check.h"

namespace plugins::sqlite {

class DatabaseClosed : public std::runtime_error {
 public:
  DatabaseClosed() : std::runtime_error("The database is not open") {}
};

// Where relative database paths are: `dataDir`/databases (the run's data directory), made private when
// first needed.
std::filesystem::path databasesDirectory(const std::filesystem::path& dataDir);

int64_t userVersion(sqlite3* db);

// Answers `result` with the error the exception being handled stands for.
void reportFailure(engine::MethodResult& result);

// The connections are opened without SQLite's own locking, so they, and everything prepared on them,
// belong to one thread: the one that makes this, or the one it is moved to (the database worker).
// In debug builds every use from another thread aborts. The destructor closes what is still open, once
// that thread is done with them.
class Connections {
 public:
  explicit Connections(std::filesystem::path dataDir) : dataDir_(std::move(dataDir)) {}
  ~Connections();
  Connections(const Connections&) = delete;
  Connections& operator=(const Connections&) = delete;

  // Hands the connections to `thread`, before it has touched them.
  void moveTo(std::thread::id thread) { thread_.moveTo(thread); }

  // Opens `requested` (relative to databasesDirectory(dataDir)), or answers with the connection already open
  // on that path once its opener has reported back through openDone.
  void open(const std::string& requested, const std::shared_ptr<engine::MethodResult>& result);
  // The opener's create and open steps are done (ok) or failed; answers the opens waiting for them.
  void openDone(int64_t id, bool ok);
  // The connection `id`; throws DatabaseClosed when none is open with that id.
  sqlite3* db(int64_t id);

 private:
  struct Connection {
    int64_t id = 0;
    std::string path;
    sqlite3* db = nullptr;
    // Until the opener reports its create and open steps done, later opens of the path wait here.
    bool ready = false;
    std::vector<std::shared_ptr<engine::MethodResult>> waiting;
  };

  Connection& at(int64_t id);
  static engine::Json openReply(const Connection& c, bool opened);
  template <class F>
  static void answer(const std::shared_ptr<engine::MethodResult>& result, F fn);

  std::filesystem::path dataDir_;
  engine::ThreadChecker thread_{"the database worker's", "submit the work to the database worker"};
  std::map<int64_t, Connection> byId_;
  std::map<std::string, int64_t> byPath_;
  int64_t nextId_ = 1;
};

}  // namespace plugins::sqlite
