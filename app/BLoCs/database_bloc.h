#pragma once
#include <optional>

#include "app/BLoCs/bloc.h"
#include "app/prelude.h"
#include "packages/database/database.h"

namespace app {

// Owns the app's one connection to its local database; it is opened once and never closed.
class DatabaseBloc : public Bloc {
 public:
  explicit DatabaseBloc(engine::BinaryMessenger& messenger) : messenger_(messenger) {}

  // Opens "test.db" in the databases directory, or finds it open. When a step of the open fails
  // it fails with that error and keeps no handle: isDatabaseOpen then gives no value.
  Future<void> setDatabasePath();
  // Runs the four table creation statements; each failure is only logged. Always true.
  Future<bool> initialiseDatabase();
  // True once the handle is set; no value before.
  Future<std::optional<bool>> isDatabaseOpen() const;
  // Starts emptying the four tables; nobody waits for it.
  void clearData();

  const std::optional<packages::Database>& getDatabase() const { return database_; }
  // Receives true when the file has been opened.
  Stream<bool> openStream() const { return streamController_.stream(); }
  void dispose() override { streamController_.close(); }

 private:
  Future<void> onOpen(packages::Database database);

  engine::BinaryMessenger& messenger_;
  std::optional<packages::Database> database_;
  StreamController<bool> streamController_ = StreamController<bool>::broadcast();
};

}  // namespace app
