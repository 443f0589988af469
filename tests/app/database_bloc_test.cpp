/*
 * Tests the database service both inside the app container and on its own. Each login status event
 * makes the container open the database, create its four tables and switch the page. Helpers list
 * the tables through sqlite_master and count matching output lines. A relay between the service's
 * messenger and a real SQLite plugin on an inner messenger fails one chosen method, so that a step
 * in the middle of the open fails for real.
 */
#include <gtest/gtest.h>

#include "app/BLoCs/app_bloc.h"
#include "app/dataTypes/site_data.h"
#include "engine/channels/binary_messenger.h"
#include "engine/channels/plugin_registry.h"
#include "packages/database/database.h"
#include "plugins/sqlite/sqlite_plugin.h"
#include "tests/support/service_fixture.h"

namespace {

using app::Pages;
using app::Status;

class DatabaseBlocTest : public testing_support::ServiceTest {
 protected:
  std::vector<std::string> tables(const packages::Database& db) {
    std::vector<std::string> names;
    // sqlite_sequence is SQLite's own table for AUTOINCREMENT and is skipped. Sorting makes the
    // result independent of creation order.
    for (const auto& row : await(db.query("sqlite_master", std::string("type = ?"), engine::Json::array({"table"}))))
      if (row["name"] != "sqlite_sequence") names.push_back(row["name"]);
    std::sort(names.begin(), names.end());
    return names;
  }
  static int count(const engine::OutputCapture& out, const std::string& needle) {
    int n = 0;
    for (const auto& line : out.texts())
      if (line.find(needle) != std::string::npos) ++n;
    return n;
  }
  // Sorted, to match the order tables() returns.
  const std::vector<std::string> allTables = {"forms", "pending_submissions", "sites", "submitted_forms"};
  // One tag per table. When the tables already exist, each create reports its failure once under
  // its tag.
  const std::vector<std::string> failureTags = {
      "Error During Submitted Forms Table Initialisation::", "Error During Sites Table Initialisation::",
      "Error During Forms Table Initialisation::", "Error During Pending Submissions Table Initialisation::"};
};

TEST_F(DatabaseBlocTest, EveryStatusEventOpensTheDatabaseCreatesTheTablesAndSwitchesThePage) {
  auto& container = startApp();
  auto* db = container.databaseBloc.get();
  std::vector<Pages> pages;
  int opened = 0;
  auto pageSub = container.navBloc->pageStream().listen([&](const Pages& p) { pages.push_back(p); });
  auto openSub = db->openStream().listen([&](const bool& v) { opened += v ? 1 : 0; });
  // Before any status event the database is not open.
  EXPECT_FALSE(await(db->isDatabaseOpen()));

  {
    engine::OutputCapture out;
    container.loginBloc->setStatus(Status::LoggedOut);
    ASSERT_TRUE(pumpUntil([&] { return pages.size() == 1; }));
    EXPECT_EQ(pages.back(), Pages::Login);
    // The first event opens the file: onOpen runs once, every create succeeds and initialisation
    // runs once.
    EXPECT_EQ(count(out, "onOpen has run:: "), 1);
    EXPECT_TRUE(out.contains("Database version:: "));
    EXPECT_EQ(count(out, "Error During"), 0) << out.all();
    EXPECT_EQ(count(out, "Initialise Database :: "), 1);
  }
  ASSERT_TRUE(db->getDatabase());
  EXPECT_EQ(tables(*db->getDatabase()), allTables);
  EXPECT_EQ(await(db->getDatabase()->getVersion()), 1);
  EXPECT_EQ(await(db->isDatabaseOpen()), true);

  {
    engine::OutputCapture out;
    // A second event does not reopen the file but initialises again, so each create fails once
    // with "already exists".
    container.loginBloc->setStatus(Status::Authenticated);
    ASSERT_TRUE(pumpUntil([&] { return pages.size() == 2; }));
    EXPECT_EQ(pages.back(), Pages::Forms);
    EXPECT_EQ(count(out, "onOpen has run"), 0);
    EXPECT_EQ(count(out, "Initialise Database :: "), 1);
    for (const auto& tag : failureTags) EXPECT_EQ(count(out, tag), 1) << tag;
    EXPECT_TRUE(out.contains("already exists")) << out.all();
  }
  settle();
  // openStream carried one true, for the single open.
  EXPECT_EQ(opened, 1);
  pageSub.cancel();
  openSub.cancel();
}

TEST_F(DatabaseBlocTest, OverlappingEventsCreateEachTableOnce) {
  auto& container = startApp();
  std::vector<Pages> pages;
  auto sub = container.navBloc->pageStream().listen([&](const Pages& p) { pages.push_back(p); });
  engine::OutputCapture out;
  // Two events back to back still open the file once. The second initialisation finds every table
  // present, so each tag appears once.
  container.loginBloc->setStatus(Status::Authenticating);
  container.loginBloc->setStatus(Status::Authenticated);
  ASSERT_TRUE(pumpUntil([&] { return pages.size() == 2; }));
  EXPECT_EQ(count(out, "onOpen has run"), 1);
  for (const auto& tag : failureTags) EXPECT_EQ(count(out, tag), 1) << tag;
  EXPECT_EQ(tables(*container.databaseBloc->getDatabase()), allTables);
  sub.cancel();
}

TEST_F(DatabaseBlocTest, TablesCannotBeCreatedBeforeTheFileIsOpen) {
  auto& container = startApp();
  engine::OutputCapture out;
  // Without an open file initialiseDatabase still completes with true, while each of the four
  // creates reports its failure.
  EXPECT_TRUE(await(container.databaseBloc->initialiseDatabase()));
  for (const auto& tag : failureTags) EXPECT_EQ(count(out, tag), 1) << tag;
  container.databaseBloc->clearData();  // nothing open: nothing happens, nothing is reported
  settle();
  EXPECT_FALSE(out.contains("Unhandled exception"));
  EXPECT_FALSE(container.databaseBloc->getDatabase());
}

TEST_F(DatabaseBlocTest, ClearDataEmptiesTheTablesAndKeepsTheConnection) {
  auto& container = startApp();
  auto* db = container.databaseBloc.get();
  await(db->setDatabasePath());
  await(db->initialiseDatabase());
  // A copy of the handle taken before clearing shows that clearData leaves the connection usable.
  const auto handle = *db->getDatabase();
  for (const auto& table : allTables) await(handle.execute("INSERT INTO " + table + " DEFAULT VALUES"));
  db->clearData();
  for (const auto& table : allTables) EXPECT_TRUE(await(handle.query(table)).empty()) << table;
  await(handle.execute("INSERT INTO sites DEFAULT VALUES"));
  EXPECT_EQ(await(handle.query("sites")).size(), 1u);
}

// The SQLite channel served by the real plugin behind a relay that can fail one method, so a step
// in the middle of the open fails for real.
class FailingSqliteRelay {
 public:
  FailingSqliteRelay(engine::BinaryMessenger& outer, const std::filesystem::path& dataDir) {
    // The real plugin serves the inner messenger. The outer handler answers the chosen method with
    // an error and forwards every other call, passing back the inner answer's value or its
    // PlatformException code and message.
    plugins::registerSqlitePlugin(registry_.registrarForPlugin("sqflite"), dataDir);
    outer.setMethodHandler(packages::kSqliteChannel,
                           [this](const engine::MethodCall& call, std::shared_ptr<engine::MethodResult> result) {
                             if (call.method == failing) return result->error("sqlite_error", "disk I/O error");
                             inner_.invokeMethod(packages::kSqliteChannel, call.method, call.arguments)
                                 .onComplete([result](const engine::Future<engine::Json>& answer) {
                                   if (!answer.hasError()) return result->success(answer.get());
                                   try {
                                     answer.get();
                                   } catch (const engine::PlatformException& e) {
                                     result->error(e.code, e.message);
                                   }
                                 });
                           });
  }
  // The method the relay answers with an error instead of forwarding; tests set it and clear it
  // between opens.
  std::string failing;

 private:
  engine::BinaryMessenger inner_;
  // Declared after inner_, so inner_ is constructed first and is already there when the registry
  // takes it.
  engine::PluginRegistry registry_{inner_};
};

TEST_F(DatabaseBlocTest, AFailedOpenKeepsNoHandle) {
  // The service alone: a container would open the file on its own status events meanwhile.
  auto service = std::make_unique<app::DatabaseBloc>(messenger);
  auto* db = service.get();
  // Installed before the open so every SQLite call of the open goes through the relay.
  FailingSqliteRelay relay(messenger, dataDir());
  // The open callback has stored the handle when its version read fails; the open then closes
  // the connection again.
  relay.failing = "getVersion";
  engine::OutputCapture out;
  auto open = db->setDatabasePath();
  ASSERT_TRUE(pumpUntilDone(open));
  EXPECT_NE(open.errorText().find("disk I/O error"), std::string::npos) << open.errorText();
  EXPECT_TRUE(out.contains("onOpen has run")) << "the callback ran and stored the handle first";
  EXPECT_FALSE(db->getDatabase());
  // With no handle kept, isDatabaseOpen has no answer rather than false.
  EXPECT_EQ(await(db->isDatabaseOpen()), std::nullopt);
  // Table statements fail as on a closed database instead of on a stale connection.
  EXPECT_TRUE(await(db->initialiseDatabase()));
  // All four creates fail as on a closed database, one line each.
  EXPECT_EQ(count(out, "The database is not open"), 4) << out.all();

  // The next open works and gives a usable handle.
  relay.failing.clear();
  // With nothing failing, the same service opens normally and creates all four tables.
  await(db->setDatabasePath());
  ASSERT_TRUE(db->getDatabase());
  EXPECT_EQ(await(db->isDatabaseOpen()), true);
  EXPECT_TRUE(await(db->initialiseDatabase()));
  EXPECT_EQ(tables(*db->getDatabase()), allTables);
}

}  // namespace
