/*
 * Tests the SQLite plugin through the Database client. It covers statement order, shared
 * connections per path, create and open steps, value binding and typing, conflict handling,
 * batches run as transactions, paging, durability settings and thread checks. DatabaseTest
 * provides the loop, a data directory, open, dbPath, await, settle and startPlugin, which restarts
 * the plugin as the next run of the app would. failureOf settles a future and returns its
 * DatabaseException text, so each case can compare the exact message. The last tests drive
 * Connections and PreparedStatement directly, to show that only their owning thread may use them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/runtime/worker.h"
#include "packages/database/database.h"
#include "plugins/sqlite/sqlite_connections.h"
#include "plugins/sqlite/sqlite_statement.h"
#include "tests/support/database_fixture.h"

using engine::Future;
using engine::Json;
using engine::Promise;
using packages::ConflictAlgorithm;
using packages::Database;
using packages::DatabaseException;

namespace {

class SqlitePluginTest : public testing_support::DatabaseTest {
 protected:
  template <class T>
  std::string failureOf(const Future<T>& f) {
    settle(f);
    try {
      f.get();
    } catch (const DatabaseException& e) {
      return e.what();
    }
    ADD_FAILURE() << "the operation did not fail with a DatabaseException";
    return "";
  }
};

TEST_F(SqlitePluginTest, DatabasesDirectoryIsPrivateAndUnderTheDataDirectory) {
  auto dir = await(packages::getDatabasesPath(messenger));
  EXPECT_EQ(std::filesystem::path(dir), dataDir / "databases");
  auto perms = std::filesystem::status(dir).permissions();
  EXPECT_EQ(perms & std::filesystem::perms::all, std::filesystem::perms::owner_all);
}

TEST_F(SqlitePluginTest, StatementsRunInIssueOrderWhenNobodyWaits) {
  Database db = open();
  await(db.execute("CREATE TABLE log(n INTEGER)"));
  std::vector<Future<int64_t>> started;
  std::vector<int> completions;
  for (int i = 0; i < 100; ++i) {
    // The delete is issued after forty inserts and before the next one. Its count of 40 proves
    // that it ran after every earlier statement and before every later one.
    if (i == 40) started.push_back(db.deleteRows("log"));  // removes exactly the forty rows before it
    // At i == 70, rows 0 to 39 are gone and rows 40 to 69 are inserted, so n=60 matches exactly
    // one row, which becomes -1. The update sits at index 71, because the delete took index 40.
    if (i == 70) started.push_back(db.update("log", Json{{"n", -1}}, "n=?", Json::array({10 + 50})));
    started.push_back(db.insert("log", Json{{"n", i}}));
  }
  // Callbacks are attached only after every statement is queued. completions records the order in
  // which the futures completed, and it must match the order they were issued in.
  for (size_t k = 0; k < started.size(); ++k)
    started[k].onComplete([&completions, k](const Future<int64_t>&) { completions.push_back(static_cast<int>(k)); });
  // The query is issued last, so it sees the final state: rows 40 to 99, with 60 changed to -1.
  auto rows = await(db.query("log"));
  for (auto& f : started) settle(f);

  EXPECT_EQ(started[40].get(), 40) << "the delete saw all forty earlier inserts and none of the later ones";
  EXPECT_EQ(started[71].get(), 1) << "the update saw the insert of 60";
  std::vector<int64_t> expected;
  for (int i = 40; i < 100; ++i) expected.push_back(i == 60 ? -1 : i);
  std::vector<int64_t> got;
  for (auto& r : rows) got.push_back(r.at("n").get<int64_t>());
  EXPECT_EQ(got, expected);
  std::vector<int> inOrder(started.size());
  for (size_t k = 0; k < inOrder.size(); ++k) inOrder[k] = static_cast<int>(k);
  EXPECT_EQ(completions, inOrder);
}

TEST_F(SqlitePluginTest, SecondOpenOfAPathWaitsAndGetsTheSameHandleWithoutSteps) {
  int creates = 0, opens = 0;
  // The open step returns this promise's future, which holds the first open in the middle of its
  // step until the test completes it.
  Promise<void> releaseOpen;
  auto onCreate = [&creates](Database, int64_t version) -> Future<void> {
    ++creates;
    EXPECT_EQ(version, 1);
    return Future<void>::value();
  };
  // The lambda holds a copy of releaseOpen, and the complete() call below on the test's promise
  // still releases the future it returned.
  auto onOpen = [&opens, releaseOpen](Database) -> Future<void> {
    ++opens;
    return releaseOpen.future();
  };
  auto first = packages::openDatabase(messenger, dbPath(), 1, onCreate, onOpen);
  auto second = packages::openDatabase(messenger, dbPath(), 1, onCreate, onOpen);
  // Both opens are issued before the loop runs, and only one open step starts.
  ASSERT_TRUE(runUntil([&] { return opens > 0; }));
  ASSERT_EQ(opens, 1);
  runIdle();
  // Waits up to 50 ms for work posted from outside the loop, then drains it. An early completion
  // of the second open would show up here.
  loop->waitForPost(std::chrono::milliseconds(50));
  runIdle();
  EXPECT_FALSE(first.isCompleted());
  EXPECT_FALSE(second.isCompleted()) << "the second open must wait for the first one's steps";

  releaseOpen.complete();
  Database a = await(first), b = await(second);
  // A third open, made after the first one finished, also gets the same handle and runs no step.
  Database c = await(packages::openDatabase(messenger, dbPath(), 1, onCreate, onOpen));
  EXPECT_TRUE(a.isOpen());
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, c);
  EXPECT_EQ(creates, 1);
  EXPECT_EQ(opens, 1);
  EXPECT_EQ(await(a.getVersion()), 1);
  // A different file gets its own connection, and its handle compares unequal.
  EXPECT_NE(a, await(packages::openDatabase(messenger, dbPath("other.db"), 1))) << "another path, another connection";
}

TEST_F(SqlitePluginTest, CreateStepRunsOnlyForANewFileAndOpenStepOncePerRun) {
  int creates = 0, opens = 0;
  auto onCreate = [&creates](Database, int64_t) -> Future<void> {
    ++creates;
    return Future<void>::value();
  };
  auto onOpen = [&opens](Database) -> Future<void> {
    ++opens;
    return Future<void>::value();
  };
  await(packages::openDatabase(messenger, dbPath(), 1, onCreate, onOpen));
  // After the restart the file already exists, so the reopen runs no create step but does run the
  // open step again.
  startPlugin();  // the next run of the app
  Database db = await(packages::openDatabase(messenger, dbPath(), 1, onCreate, onOpen));
  EXPECT_EQ(creates, 1);
  EXPECT_EQ(opens, 2);
  EXPECT_EQ(await(db.getVersion()), 1);
}

TEST_F(SqlitePluginTest, AFailedOpenStepClosesTheFileSoTheNextOpenRunsItAgain) {
  int opens = 0;
  auto failingOnce = [&opens](Database) -> Future<void> {
    // The first open step fails. The second open, queued behind it, then has to open the file
    // again and run its step, which succeeds.
    if (++opens == 1) return Future<void>::error(std::runtime_error("no version"));
    return Future<void>::value();
  };
  auto first = packages::openDatabase(messenger, dbPath(), 1, nullptr, failingOnce);
  auto second = packages::openDatabase(messenger, dbPath(), 1, nullptr, failingOnce);
  settle(first);
  EXPECT_EQ(first.errorText(), "no version");
  Database db = await(second);
  EXPECT_EQ(opens, 2);
  EXPECT_TRUE(db.isOpen());
}

TEST_F(SqlitePluginTest, RowsKeepColumnOrderAndTypes) {
  Database db = open();
  await(db.execute("CREATE TABLE t(z TEXT, a INTEGER, m REAL, n TEXT)"));
  // The keys are given out of column order, yet the row comes back in the table's order z, a, m,
  // n. The value 1 << 40 checks that a value above 32 bits survives as an integer.
  await(db.insert("t", Json{{"a", int64_t{1} << 40}, {"z", "text"}, {"m", 2.5}, {"n", nullptr}}));
  // true is stored as the integer 1, and 3 in a REAL column comes back as a float.
  await(db.insert("t", Json{{"a", true}, {"m", 3}}));
  auto rows = await(db.query("t"));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].dump(), R"({"z":"text","a":1099511627776,"m":2.5,"n":null})");
  EXPECT_TRUE(rows[1]["a"].is_number_integer());
  EXPECT_EQ(rows[1]["a"], 1);
  EXPECT_TRUE(rows[1]["m"].is_number_float()) << "REAL affinity turns 3 into 3.0";
  EXPECT_DOUBLE_EQ(rows[1]["m"].get<double>(), 3.0);
}

TEST_F(SqlitePluginTest, ValuesAreBoundNeverPastedIntoTheStatement) {
  Database db = open();
  await(db.execute("CREATE TABLE t(k TEXT UNIQUE, v TEXT)"));
  // Quotes, a semicolon and a comment marker inside a value must be stored as plain data; the
  // table still exists afterwards and holds both rows.
  const std::string hostile = "x'); DROP TABLE t; --";
  await(db.insert("t", Json{{"k", hostile}, {"v", "a\"b"}}));
  // Placeholders in raw SQL are bound, in order, from the Json array.
  await(db.execute("INSERT INTO t(k, v) VALUES (?, ?)", Json::array({"second", hostile})));
  auto found = await(db.query("t", "k=?", Json::array({hostile})));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]["v"], "a\"b");
  EXPECT_EQ(await(db.query("t", "v=?", Json::array({hostile}))).size(), 1u);
  EXPECT_EQ(await(db.query("t")).size(), 2u);
}

TEST_F(SqlitePluginTest, ReplaceUpdateAndDeleteCountRows) {
  Database db = open();
  await(db.execute("CREATE TABLE t(k TEXT UNIQUE, v INTEGER)"));
  // With replace, the third insert of key a removes the old row and stores v=3. Without a conflict
  // algorithm, the fourth fails with SQLite's own message.
  await(db.insert("t", Json{{"k", "a"}, {"v", 1}}, ConflictAlgorithm::replace));
  await(db.insert("t", Json{{"k", "b"}, {"v", 2}}, ConflictAlgorithm::replace));
  await(db.insert("t", Json{{"k", "a"}, {"v", 3}}, ConflictAlgorithm::replace));
  EXPECT_EQ(failureOf(db.insert("t", Json{{"k", "a"}, {"v", 4}})), "UNIQUE constraint failed: t.k");
  EXPECT_EQ(await(db.query("t", "k=?", Json::array({"a"})))[0]["v"], 3);
  // update and deleteRows return the number of rows changed, which is 0 when the where clause
  // matches nothing.
  EXPECT_EQ(await(db.update("t", Json{{"v", 9}}, "k=?", Json::array({"b"}), ConflictAlgorithm::replace)), 1);
  EXPECT_EQ(await(db.update("t", Json{{"v", 9}}, "k=?", Json::array({"gone"}))), 0);
  EXPECT_EQ(await(db.deleteRows("t", "k=?", Json::array({"gone"}))), 0);
  EXPECT_EQ(await(db.deleteRows("t", "v=?", Json::array({9}))), 1);
  // Without a where clause every remaining row goes; only a was left, so the count is 1.
  EXPECT_EQ(await(db.deleteRows("t")), 1);
}

TEST_F(SqlitePluginTest, InsertAllStoresInOrderAndStopsAtTheFirstFailingRow) {
  Database db = open();
  await(db.execute("CREATE TABLE t(k TEXT UNIQUE, v INTEGER NOT NULL)"));
  await(db.insertAll("t", {Json{{"k", "a"}, {"v", 1}}, Json{{"k", "b"}, {"v", 2}}, Json{{"k", "a"}, {"v", 3}}},
                     ConflictAlgorithm::replace));
  auto rows = await(db.query("t"));
  ASSERT_EQ(rows.size(), 2u);
  // Replacing deletes a's old row and inserts a new one after b, so b now comes first.
  EXPECT_EQ(rows[0]["k"], "b");
  EXPECT_EQ(rows[1]["k"], "a");
  EXPECT_EQ(rows[1]["v"], 3) << "a later row replaces an earlier one with the same key";

  // The row without "v" fails: "c" before it stays, "d" after it is never stored.
  EXPECT_EQ(failureOf(db.insertAll("t", {Json{{"k", "c"}, {"v", 4}}, Json{{"k", "x"}}, Json{{"k", "d"}, {"v", 5}}})),
            "NOT NULL constraint failed: t.v");
  std::vector<std::string> keys;
  for (const auto& row : await(db.query("t"))) keys.push_back(row["k"].get<std::string>());
  EXPECT_EQ(keys, (std::vector<std::string>{"b", "a", "c"}));
  // An empty list completes with nothing stored.
  await(db.insertAll("t", {}));
  // The rowids so far are b 2, a 3 (after replacing rowid 1) and c 4. The failed row took none, so
  // e gets 5.
  EXPECT_EQ(await(db.insert("t", Json{{"k", "e"}, {"v", 6}})), 5) << "the connection is usable after a failure";
}

TEST_F(SqlitePluginTest, ATransactionStoresAllOfItsStatementsOrNone) {
  Database db = open();
  await(db.execute("CREATE TABLE queue(k INTEGER PRIMARY KEY, v TEXT)"));
  await(db.execute("CREATE TABLE done(k TEXT UNIQUE, v TEXT NOT NULL)"));
  await(db.insert("queue", Json{{"v", "one"}}));
  await(db.insert("queue", Json{{"v", "two"}}));

  packages::Batch move;
  // Batch calls chain, and each statement adds one result, in order, to the transaction's result
  // list.
  move.deleteRows("queue", "k=?", Json::array({1}))
      .insert("done", Json{{"k", "one"}, {"v", "sent"}}, ConflictAlgorithm::replace)
      .update("queue", Json{{"v", "second"}}, "k=?", Json::array({2}))
      .execute("UPDATE done SET v = ? WHERE k = ?", Json::array({"recorded", "one"}));
  const auto results = await(db.transaction(std::move(move)));
  ASSERT_EQ(results.size(), 4u);
  EXPECT_EQ(results[0], 1) << "rows deleted";
  EXPECT_EQ(results[1], 1) << "the rowid of the insert";
  EXPECT_EQ(results[2], 1) << "rows updated";
  // A raw execute yields null rather than a count.
  EXPECT_TRUE(results[3].is_null());
  EXPECT_EQ(await(db.query("done"))[0]["v"], "recorded");

  // The insert fails (no "v"): the delete before it is undone too.
  packages::Batch failing;
  failing.deleteRows("queue", "k=?", Json::array({2})).insert("done", Json{{"k", "two"}});
  EXPECT_EQ(failureOf(db.transaction(std::move(failing))), "NOT NULL constraint failed: done.v");
  const auto queued = await(db.query("queue"));
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0]["v"], "second");
  // done still holds only the row from the first transaction.
  EXPECT_EQ(await(db.count("done")), 1);

  // A conflict clause of ROLLBACK ends the transaction by itself; nothing of it stays either.
  packages::Batch rolledBack;
  rolledBack.deleteRows("queue").insert("done", Json{{"k", "one"}, {"v", "again"}}, ConflictAlgorithm::rollback);
  EXPECT_EQ(failureOf(db.transaction(std::move(rolledBack))), "UNIQUE constraint failed: done.k");
  // queue still holds its one row, so the delete in the rolled-back batch was undone.
  EXPECT_EQ(await(db.count("queue")), 1);

  // Only writes run in a transaction, and the connection stays usable afterwards.
  packages::Batch empty;
  EXPECT_TRUE(await(db.transaction(std::move(empty))).empty());
  // In queue, rowid 1 was deleted and 2 remains. k is an INTEGER PRIMARY KEY, so the next insert
  // gets max + 1, which is 3.
  EXPECT_EQ(await(db.insert("queue", Json{{"v", "three"}})), 3);
}

TEST_F(SqlitePluginTest, InsertAllBindsEachRowToItsOwnColumnsWhenTheColumnsChange) {
  Database db = open();
  await(db.execute("CREATE TABLE t(a, b, c)"));
  // Runs of rows with the same columns, columns in another order, a row with none, one with all.
  const std::vector<Json> rows = {Json{{"a", 1}, {"b", "x"}}, Json{{"a", 2}, {"b", "y"}},
                                  Json{{"b", "z"}, {"a", 3}}, Json::object(),
                                  Json{{"c", 4.5}},           Json{{"a", nullptr}, {"b", "w"}, {"c", 5}},
                                  Json{{"a", 6}, {"b", "v"}}};
  // Columns missing from a row are stored as null. Rows whose column sets change must each bind
  // their own columns, not reuse the previous row's statement.
  await(db.insertAll("t", rows));
  std::vector<std::string> got;
  for (const auto& r : await(db.query("t"))) got.push_back(r.dump());
  EXPECT_EQ(got, (std::vector<std::string>{R"({"a":1,"b":"x","c":null})", R"({"a":2,"b":"y","c":null})",
                                           R"({"a":3,"b":"z","c":null})", R"({"a":null,"b":null,"c":null})",
                                           R"({"a":null,"b":null,"c":4.5})", R"({"a":null,"b":"w","c":5})",
                                           R"({"a":6,"b":"v","c":null})"}));
}

TEST_F(SqlitePluginTest, PagesOfATableGiveTheRowsOfAPlainQueryInOrder) {
  Database db = open();
  await(db.execute("CREATE TABLE t(k TEXT UNIQUE, v INTEGER, note TEXT)"));
  EXPECT_EQ(await(db.count("t")), 0);
  // Paging an empty table gives no rows and no next key.
  auto empty = await(db.queryPage("t", 3));
  EXPECT_TRUE(empty.rows.empty());
  EXPECT_FALSE(empty.next);

  std::vector<Json> rows;
  for (int i = 0; i < 10; ++i) rows.push_back(Json{{"k", "k" + std::to_string(i)}, {"v", i}, {"note", "n"}});
  await(db.insertAll("t", rows, ConflictAlgorithm::replace));
  // Replaced rows move to the end of the table's order.
  await(db.insertAll("t", {Json{{"k", "k2"}, {"v", 20}, {"note", nullptr}}, Json{{"k", "k5"}, {"v", 50}}},
                     ConflictAlgorithm::replace));
  await(db.deleteRows("t", "k=?", Json::array({"k7"})));
  // Nine rows remain, in the order k0, k1, k3, k4, k6, k8, k9, k2, k5, and v above 8 matches 9, 20
  // and 50.
  EXPECT_EQ(await(db.count("t")), 9);
  EXPECT_EQ(await(db.count("t", "v>?", Json::array({8}))), 3);

  const auto plain = await(db.query("t"));
  // The limits fall below, at and above the nine rows.
  for (int64_t limit : {1, 2, 3, 9, 10, 100}) {
    SCOPED_TRACE(limit);
    std::vector<Json> paged;
    size_t pages = 0;
    std::optional<int64_t> after;
    do {
      auto page = await(db.queryPage("t", limit, after));
      ++pages;
      EXPECT_LE(page.rows.size(), static_cast<size_t>(limit));
      for (auto& r : page.rows) paged.push_back(std::move(r));
      // next is the cursor for the following page and is absent on the last one. The cap of 20
      // pages ends the loop if next never runs out.
      after = page.next;
    } while (after && pages < 20);
    ASSERT_EQ(paged.size(), plain.size());
    for (size_t i = 0; i < plain.size(); ++i) EXPECT_EQ(paged[i].dump(), plain[i].dump()) << "every column, no more";
    // With nine rows, limit 3 gives three full pages and then an empty one, 9/3 + 1 = 4 pages.
    // Limit 9 gives 2 pages and limit 10 gives 1, so every full page gets a next, even when no
    // rows follow.
    EXPECT_EQ(pages, 9 / static_cast<size_t>(limit) + 1) << "a page short of the limit is the last";
  }

  // A limit of 0 is refused with the plugin's own text, while a missing table gives SQLite's text.
  EXPECT_EQ(failureOf(db.queryPage("t", 0)), "The page size is not a whole number above 0");
  EXPECT_EQ(failureOf(db.queryPage("missing", 5)), "no such table: missing");
  EXPECT_EQ(failureOf(db.count("missing")), "no such table: missing");
  // A default-made Database names no connection, so paging fails as not open.
  EXPECT_EQ(failureOf(Database().queryPage("t", 5)), "The database is not open");
}

TEST_F(SqlitePluginTest, FailuresCarrySqliteTextAndLeaveTheConnectionUsable) {
  Database db = open();
  await(db.execute("CREATE TABLE t(a)"));
  EXPECT_EQ(failureOf(db.execute("CREATE TABLE t(a)")), "table t already exists");
  EXPECT_EQ(failureOf(db.query("missing")), "no such table: missing");
  EXPECT_EQ(failureOf(db.execute("SELEKT 1")), "near \"SELEKT\": syntax error");
  // A map value is refused; the message points to storing maps and lists as JSON text.
  EXPECT_EQ(failureOf(db.insert("t", Json{{"a", Json{{"map", 1}}}})),
            "Unsupported value {\"map\":1}: store maps and lists as JSON text");
  // The number of values is checked against the number of placeholders in the statement.
  EXPECT_EQ(failureOf(db.execute("INSERT INTO t VALUES (?)")), "0 values given for 1 placeholders");
  // After all these failures, the connection still takes an insert, and the row gets rowid 1.
  EXPECT_EQ(await(db.insert("t", Json{{"a", 1}})), 1);
}

TEST_F(SqlitePluginTest, AQueryReadsOnlyTheColumnsItNamesInTheirOrder) {
  Database db = open();
  await(db.execute("CREATE TABLE t(k TEXT, big TEXT, \"odd\"\"name\" INTEGER)"));
  await(db.insert("t", Json{{"k", "a"}, {"big", std::string(1000, 'x')}, {"odd\"name", 7}}));
  // Columns come back in the order asked. rowid can be named even though it is not declared, and a
  // name containing a quote is matched exactly.
  auto rows = await(db.query("t", std::nullopt, Json::array(), {"odd\"name", "rowid", "k"}));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].dump(), R"({"odd\"name":7,"rowid":1,"k":"a"})");
  EXPECT_EQ(await(db.query("t", "k=?", Json::array({"a"}), {"k"})).at(0).dump(), R"({"k":"a"})");
  EXPECT_TRUE(await(db.query("t", "k=?", Json::array({"b"}), {"k"})).empty());
  // A name is always one column of the table: it can never end the column list, nor be read as a text.
  const std::string hostile = "k FROM t; DROP TABLE t; --";
  // The whole text is taken as one column name, so SQLite reports it as missing and the table
  // survives.
  EXPECT_EQ(failureOf(db.query("t", std::nullopt, Json::array(), {hostile})), "no such column: t." + hostile);
  EXPECT_EQ(failureOf(db.query("t", std::nullopt, Json::array(), {"missing"})), "no such column: t.missing");
  EXPECT_EQ(await(db.query("t")).size(), 1u);
}

// Commits go to a write-ahead log that is synced at each commit (synchronous FULL): a committed row
// is in the files on disk by the time the insert completes, as a power cut would leave them, and
// the next run reads it. The log takes the database file's private mode and goes with the last
// connection.
TEST_F(SqlitePluginTest, CommitsGoToAWriteAheadLogSyncedAtEachCommit) {
  namespace fs = std::filesystem;
  Database db = open();
  EXPECT_EQ(await(db.query("pragma_journal_mode")).at(0)["journal_mode"], "wal");
  EXPECT_EQ(await(db.query("pragma_synchronous")).at(0)["synchronous"], 2) << "FULL";
  await(db.execute("CREATE TABLE t(a TEXT)"));
  await(db.insert("t", Json{{"a", "committed"}}));

  const std::string log = dbPath() + "-wal";
  ASSERT_TRUE(fs::exists(log));
  // The log is readable and writable by its owner only, like the database file.
  EXPECT_EQ(fs::status(log).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  // The files as they are while the connection is still open: the row is in them.
  fs::copy_file(dbPath(), dbPath("snapshot.db"));
  fs::copy_file(log, dbPath("snapshot.db-wal"));
  auto fromSnapshot = await(open("snapshot.db").query("t"));
  ASSERT_EQ(fromSnapshot.size(), 1u);
  EXPECT_EQ(fromSnapshot[0]["a"], "committed");

  startPlugin();  // the next run of the app
  EXPECT_FALSE(fs::exists(log)) << "the last connection folds the log into the file and removes it";
  Database again = open();
  auto rows = await(again.query("t"));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["a"], "committed");
  // The reopened file is in WAL mode again.
  EXPECT_EQ(await(again.query("pragma_journal_mode")).at(0)["journal_mode"], "wal");
}

TEST_F(SqlitePluginTest, AHandleThatNamesNoDatabaseFailsEveryStatement) {
  // A default Database fails every kind of call with the same text.
  Database closed;
  EXPECT_FALSE(closed.isOpen());
  EXPECT_EQ(failureOf(closed.execute("CREATE TABLE t(a)")), "The database is not open");
  EXPECT_EQ(failureOf(closed.query("t")), "The database is not open");
  EXPECT_EQ(failureOf(closed.insert("t", Json{{"a", 1}})), "The database is not open");
  EXPECT_EQ(failureOf(closed.getVersion()), "The database is not open");
  Database stale = open();
  // The restart drops the connections, so the old handle now fails as not open.
  startPlugin();  // the connection behind the handle is gone
  EXPECT_EQ(failureOf(stale.deleteRows("t")), "The database is not open");
}

#ifndef NDEBUG
// The connections are opened without SQLite's own locking: only the database worker may touch them.
TEST(SqliteWorkerThreadDeathTest, WorkerStateUsedFromAnotherThreadAbortsWithItsName) {
  // The threadsafe style re-executes the test binary to reach each death statement, which the
  // cases need because they start threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* name;
    std::function<void()> use;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"the connections, from the thread that made them, once they are the worker's",
       [] {
         engine::SerialWorker worker;
         // The path is empty. db(1) checks the calling thread before it looks up handle 1.
         plugins::sqlite::Connections connections{""};
         // moveTo hands the connections to the worker's thread, so even the thread that created
         // them is refused afterwards.
         connections.moveTo(worker.threadId());
         connections.db(1);
       },
       "The database connections used from a thread other than the database worker's"},
      {"the connections, from a thread other than the one they belong to",
       [] {
         plugins::sqlite::Connections connections{""};
         // Without moveTo the connections belong to the creating thread, and a call from any other
         // thread aborts.
         std::thread([&connections] { connections.db(1); }).join();
       },
       "The database connections used from a thread other than the database worker's"},
      {"a prepared statement, from a thread other than the one that prepared it",
       [] {
         sqlite3* db = nullptr;
         // A real in-memory handle, so that the statement can be prepared.
         sqlite3_open(":memory:", &db);
         plugins::sqlite::PreparedStatement statement(db, "SELECT 1");
         // The statement records the thread that prepared it and aborts when it is run from
         // another thread.
         std::thread([&statement] { statement.run(Json::array()); }).join();
       },
       "A prepared statement used from a thread other than the one that prepared it"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DEATH(c.use(), c.message);
  }
}
#endif

TEST(SqliteWorkerThread, TheWorkerItselfPassesTheCheck) {
  engine::SerialWorker worker;
  plugins::sqlite::Connections connections{""};
  connections.moveTo(worker.threadId());
  std::promise<std::string> outcome;
  // The lookup runs on the worker, which owns the connections after moveTo.
  worker.submit([&] {
    try {
      connections.db(1);
      outcome.set_value("no failure");
    } catch (const plugins::sqlite::DatabaseClosed& e) {
      outcome.set_value(e.what());
    }
  });
  EXPECT_EQ(outcome.get_future().get(), "The database is not open") << "the lookup ran, past the thread check";
}

}  // namespace
