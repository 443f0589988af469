#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "engine/channels/plugin_registry.h"
#include "packages/database/database.h"
#include "plugins/sqlite/sqlite_plugin.h"
#include "tests/support/loop_fixture.h"

namespace testing_support {

// The real SQLite plugin on a data directory of the test's own.
class DatabaseTest : public LoopTest {
 protected:
  std::filesystem::path dataDir;
  std::unique_ptr<engine::PluginRegistry> registry;

  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "vintrel-db-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dataDir = pattern;
    startPlugin();
  }
  void TearDown() override {
    registry.reset();  // drains the plugin's worker and closes its connections
    runIdle();
    std::error_code ignored;
    std::filesystem::remove_all(dataDir, ignored);
  }
  // A fresh plugin, as after a restart of the app: it replaces the old one's handler.
  void startPlugin() {
    registry.reset();
    registry = std::make_unique<engine::PluginRegistry>(messenger);
    plugins::registerSqlitePlugin(registry->registrarForPlugin("sqflite"), dataDir);
  }

  // Runs the loop until the future completes, waiting for the plugin's worker in between.
  template <class T>
  const engine::Future<T>& settle(const engine::Future<T>& f) {
    EXPECT_TRUE(runUntil([&] { return f.isCompleted(); })) << "the database never answered";
    return f;
  }
  // The value (a copy), or the failure rethrown.
  template <class T>
  T await(const engine::Future<T>& f) {
    settle(f);
    if constexpr (std::is_void_v<T>)
      f.get();
    else
      return f.get();
  }

  std::string dbPath(const std::string& name = "test.db") { return (dataDir / name).string(); }
  packages::Database open(const std::string& name = "test.db") {
    return await(packages::openDatabase(messenger, dbPath(name), 1));
  }
};

}  // namespace testing_support
