/*
 * Tests the app's local SQLite tables: the exact creation statements and the static readers and
 * writers of SiteData, SubmittedFormData, PendingSubmissionData and FormData. Each test gets a
 * database opened in SetUp but creates the tables itself, so the creation test can run the
 * statements twice and the closed-database test can use none. Results are checked through the
 * records' own readers and through raw table queries. Output captured on the print and debug
 * channels is compared line for line. failureOf turns any future into "completed" or its error
 * text, so successes and failures are compared as strings.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "app/dataTypes/cached_submission.h"
#include "app/dataTypes/database_tables.h"
#include "app/dataTypes/form_data.h"
#include "app/dataTypes/site_data.h"
#include "app/dataTypes/submitted_form_data.h"
#include "engine/runtime/log.h"
#include "tests/support/database_fixture.h"

using namespace app;
using engine::Json;
using engine::OutputChannel;
using packages::Database;

namespace {

class LocalTablesTest : public testing_support::DatabaseTest {
 protected:
  Database db;
  void SetUp() override {
    DatabaseTest::SetUp();
    auto dir = await(packages::getDatabasesPath(messenger));
    // The test later expects version 1 and the file databases/test.db under the data directory.
    db = await(packages::openDatabase(messenger, dir + "/" + kDatabaseFileName, kDatabaseVersion));
  }
  void createTables() {
    // The statements run in list order; running any of them again fails with "already exists".
    for (const char* sql : kTableCreationStatements) await(db.execute(sql));
  }
  template <class T>
  std::string failureOf(const engine::Future<T>& f) {
    settle(f);
    return f.hasError() ? f.errorText() : "completed";
  }
  // Reads raw rows, bypassing the records' readers, so stored text such as "null" can be seen as
  // written.
  Json rowsOf(const std::string& table) {
    Json out = Json::array();
    for (auto& r : await(db.query(table))) out.push_back(r);
    return out;
  }
  static SiteData site(const std::string& id, const std::string& name) {
    SiteData s;
    s.siteId = id;
    s.siteName = name;
    // Only the first address line and the state are given; the other address fields are absent.
    s.address = AddressData::fromJson(Json{{"address_one", "1 Main St"}, {"state", "VIC"}});
    return s;
  }
  static PendingSubmissionData pending(const std::string& formId) {
    PendingSubmissionData p;
    p.formId = formId;
    p.formName = "Fire doors";
    p.submittedBy = "ada";
    p.mappedAnswers = Json{{"q1", {{"value", "x"}, {"attachments", Json::array()}}}};
    p.submissionTime = "2024-05-01T10:00:00";
    p.formType = "single_page";
    p.latitude = -37.8;
    p.longitude = 144.9;
    p.imagesToUpload = Json{{"sig", {{"path", "/tmp/s.png"}, {"question_id", "sig"}}}};
    return p;
  }
};

TEST_F(LocalTablesTest, TheFourTablesAreCreatedExactlyAsWrittenAndOnlyOnce) {
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"submitted_forms",
       "CREATE TABLE submitted_forms(submitted_form_id TEXT UNIQUE, form_id TEXT, form_name TEXT, submitted_by TEXT, "
       "form_data TEXT, submission_time TEXT, form_type TEXT, local_data INTEGER)"},
      {"sites", "CREATE TABLE sites(site_id TEXT UNIQUE, site_name TEXT, address TEXT)"},
      {"forms",
       "CREATE TABLE forms(form_id TEXT UNIQUE, form_name TEXT, form_type TEXT, questions TEXT, sections TEXT)"},
      {"pending_submissions",
       "CREATE TABLE pending_submissions( primary_key INTEGER PRIMARY KEY AUTOINCREMENT,submitted_form_id TEXT, "
       "form_id TEXT, form_name TEXT, submitted_by TEXT, mapped_answers TEXT, submission_time TEXT, form_type TEXT, "
       "latitude REAL, longitude REAL, images_to_upload TEXT)"},
  };
  ASSERT_EQ(kTableCreationStatements.size(), expected.size());
  // Each statement is compared byte for byte, spaces included.
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(kTableCreationStatements[i], expected[i].second);
  createTables();
  for (const auto& [table, sql] : expected) {
    // sqlite_master keeps each table's creation text; exactly one entry per table is expected.
    auto stored = await(db.query("sqlite_master", "name=?", Json::array({table})));
    ASSERT_EQ(stored.size(), 1u) << table;
    EXPECT_EQ(stored[0]["sql"], sql);
  }
  EXPECT_EQ(await(db.getVersion()), 1);
  EXPECT_EQ(std::filesystem::path(db.path()), dataDir / "databases" / "test.db");

  // A stored row shows that the repeated, failing creations leave data alone.
  await(SiteData::insertSite(site("s1", "Depot"), db));
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(failureOf(db.execute(kTableCreationStatements[i])), "table " + expected[i].first + " already exists");
  EXPECT_EQ(rowsOf("sites").size(), 1u) << "a failed creation changes no row";
  EXPECT_TRUE(rowsOf("forms").empty());
}

TEST_F(LocalTablesTest, SitesReplaceByIdAndReadBackWithEmptyAddressFields) {
  createTables();
  await(SiteData::insertSite(site("s1", "Old"), db));
  await(SiteData::insertSite(site("s2", "Yard"), db));
  // Inserting s1 again replaces the first row, so two sites remain and s1 is named Depot.
  await(SiteData::insertSite(site("s1", "Depot"), db));
  engine::OutputCapture out;
  auto sites = await(SiteData::getSitesFromDB(db));
  ASSERT_EQ(sites.size(), 2u);
  // No order is assumed between the two sites; s1 is picked by its id.
  const SiteData* s1 = sites[0].siteId == "s1" ? &sites[0] : &sites[1];
  EXPECT_EQ(s1->siteName, "Depot");
  EXPECT_EQ(s1->address->addressOne, "1 Main St");
  EXPECT_EQ(s1->address->suburb, "") << "an absent suburb is stored, and read back, as the empty text";
  auto prints = out.texts(OutputChannel::Print);
  // Two sites give 8 print lines: the call line, the database text, two lines per row (the stored
  // address and its parsed form), "sites -101" and the whole list. This puts "sites -101" at index
  // 6.
  ASSERT_EQ(prints.size(), 8u);
  EXPECT_EQ(prints[0], "external database call");
  EXPECT_EQ(prints[1], db.toString());
  EXPECT_EQ(prints[6], "sites -101");

  EXPECT_TRUE(await(SiteData::checkTableExists(db)));
  // rfind with position 0 tests for a prefix.
  EXPECT_EQ(out.texts(OutputChannel::Debug).at(0).rfind("The sites table exists.:: ", 0), 0u);
  await(SiteData::clearSites(db));
  out.clear();
  // An empty table counts as not existing and writes two debug lines.
  EXPECT_FALSE(await(SiteData::checkTableExists(db)));
  auto debug = out.texts(OutputChannel::Debug);
  ASSERT_EQ(debug.size(), 2u);
  EXPECT_NE(debug[0].find(":: The sites table does not exist in the database.: "), std::string::npos);
  EXPECT_EQ(debug[1], "Database Table Error: sites table is empty");
}

TEST_F(LocalTablesTest, ALongSitesTableIsReadBackAndPrintedAsOneWholeQueryWouldBe) {
  createTables();
  // Enough sites for several pages, some replaced (which moves them to the table's end), names with
  // quotes, escapes and text beyond ASCII.
  std::vector<SiteData> sites;
  // 2600 sites: every 7th name holds a quote, non-ASCII characters and a newline, and every 5th
  // address has a postcode of 3000 plus its index.
  for (int i = 0; i < 2600; ++i) {
    SiteData s = site("s" + std::to_string(i), i % 7 == 0 ? "Qu\"ay \u00e9\u4e2d\n" + std::to_string(i) : "Yard");
    if (i % 5 == 0) s.address->postcode = std::to_string(3000 + i);
    sites.push_back(std::move(s));
  }
  await(SiteData::insertSites(sites, db));
  await(SiteData::insertSites({site("s3", "Moved"), site("s1200", "Moved too")}, db));
  // A raw row with NULL id and name, stored after all the others.
  await(db.execute("INSERT INTO sites VALUES (NULL, NULL, ?)", Json::array({site("", "").address->toMap().dump()})));

  // What one whole query gives, and the lines that reading it row by row writes.
  const auto rows = await(db.query("sites"));
  // 2600 inserted plus the raw row make 2601; the two replacements add no rows.
  ASSERT_EQ(rows.size(), 2601u);
  // The expected lines are built from the raw rows in table order: each row's stored address and
  // the text form of its parse, then "sites -101" and the whole mapped list.
  std::vector<std::string> expected = {"external database call", db.toString()};
  Json maps = Json::array();
  for (const auto& row : rows) {
    expected.push_back(row["address"].get<std::string>());
    const Json address = Json::parse(row["address"].get<std::string>());
    expected.push_back(engine::textForm(address));
    maps.push_back(Json{{"site_id", row["site_id"]}, {"site_name", row["site_name"]}, {"address", address}});
  }
  expected.push_back("sites -101");
  expected.push_back(engine::textForm(maps));

  engine::OutputCapture out;
  std::vector<SiteData> room;
  // Storage with room for only 10 is handed to the reader and must grow to hold 2601 sites.
  room.reserve(10);
  const auto read = await(SiteData::getSitesFromDB(db, std::move(room)));
  EXPECT_EQ(out.texts(OutputChannel::Print), expected);
  ASSERT_EQ(read.size(), rows.size());
  // The last row is left out of the loop because its id and name are NULL.
  for (size_t i = 0; i + 1 < rows.size(); ++i) {
    EXPECT_EQ(read[i].siteId, rows[i]["site_id"].get<std::string>());
    EXPECT_EQ(read[i].siteName, rows[i]["site_name"].get<std::string>());
    EXPECT_EQ(read[i].address->toMap().dump(), rows[i]["address"].get<std::string>());
  }
  // Index 2599 is s1200, the later of the two replacements, just before the raw row.
  EXPECT_EQ(read[rows.size() - 2].siteName, "Moved too");
  EXPECT_FALSE(read.back().siteId || read.back().siteName) << "a row without id or name";

  out.clear();
  EXPECT_TRUE(await(SiteData::checkTableExists(db)));
  const auto debug = out.texts(OutputChannel::Debug);
  ASSERT_EQ(debug.size(), 1u);
  // The single debug line must end with every raw row in text form.
  const std::string listed = " :: " + engine::textForm(rows) + ": ";
  ASSERT_GT(debug[0].size(), listed.size());
  EXPECT_EQ(debug[0].substr(debug[0].size() - listed.size()), listed) << "every row, in the table's order";
}

TEST_F(LocalTablesTest, ASiteWithoutAddressIsLoggedAndNotStored) {
  createTables();
  SiteData noAddress;
  noAddress.siteId = "s9";
  engine::OutputCapture out;
  // The insert fails with this text, logs a single prefixed debug line and stores no row.
  EXPECT_EQ(failureOf(SiteData::insertSite(noAddress, db)), "The site s9 has no address");
  auto debug = out.texts(OutputChannel::Debug);
  ASSERT_EQ(debug.size(), 1u);
  EXPECT_NE(debug[0].find(":: The site s9 has no address: "), std::string::npos);
  EXPECT_EQ(debug[0].rfind("Insert Site Error:: ", 0), 0u);
  EXPECT_TRUE(rowsOf("sites").empty());
}

TEST_F(LocalTablesTest, SubmittedFormsReplaceByIdAndKeepNullAnswersAsText) {
  createTables();
  SubmittedFormData form;
  form.submittedFormId = "x1";
  form.formName = "First";
  form.submittedBy = "ada";
  await(SubmittedFormData::insertSubmittedForm(form, db));
  form.formName = "Second";
  form.formData = engine::JsonText(Json{{"q1", {{"value", 3}, {"attachments", Json::array()}}}});
  // The same id replaces the row, so rows[0] holds "Second" with its answers.
  await(SubmittedFormData::insertSubmittedForm(form, db));
  SubmittedFormData other;
  other.submittedFormId = "x2";
  await(SubmittedFormData::insertSubmittedForm(other, db));

  auto rows = rowsOf("submitted_forms");
  ASSERT_EQ(rows.size(), 2u);
  // rows[1] is x2, which was given no answers.
  EXPECT_EQ(rows[1]["form_data"], "null") << "an absent map is stored as the text null";
  for (auto& r : rows) EXPECT_EQ(r["local_data"], 1);
  auto forms = await(SubmittedFormData::getSubmittedForms(db));
  ASSERT_EQ(forms.size(), 2u);
  EXPECT_EQ(forms[0].formName, "Second");
  EXPECT_FALSE(forms[0].formData) << "the list leaves the answers in the table";
  // The list omits the answers; getStoredAnswers reads them from the table.
  EXPECT_EQ(await(SubmittedFormData::getStoredAnswers(db, forms[0])), form.formData->value());
  EXPECT_FALSE(forms[0].submittedBy) << "the submitter is written, never read back";
  EXPECT_TRUE(await(SubmittedFormData::getStoredAnswers(db, forms[1])).is_null()) << "stored as the text null";
  EXPECT_TRUE(await(SubmittedFormData::checkFormIsStoredLocally(db, "x1")));
  EXPECT_FALSE(await(SubmittedFormData::checkFormIsStoredLocally(db, "x3")));
  // A form without an id is never found stored.
  EXPECT_FALSE(await(SubmittedFormData::checkFormIsStoredLocally(db, std::nullopt)));
  EXPECT_TRUE(await(SubmittedFormData::checkTableExists(db)));

  await(SubmittedFormData::clearSubmittedForms(db));
  engine::OutputCapture out;
  EXPECT_FALSE(await(SubmittedFormData::checkTableExists(db)));
  auto debug = out.texts(OutputChannel::Debug);
  // The submitted-forms check writes one debug line, where the sites check writes two.
  ASSERT_EQ(debug.size(), 1u) << "no extra line";
  EXPECT_NE(debug[0].find("The submitted_froms table does not exist in the database.: "), std::string::npos);
}

// The list reads names, ids and times; each form's answers stay in the table until that form is
// read, found by its id or, stored without one, by its row.
TEST_F(LocalTablesTest, TheListLeavesTheAnswersInTheTableAndEachFormReadsItsOwn) {
  createTables();
  // Megabytes in long answers rather than in many questions: each insert into an ordered object looks
  // its key up in turn, which would make building the fixture quadratic.
  Json large = Json::object();
  // 2000 answers of 2200 characters give over 4.4 MB of values, above the 4194304 bytes (4 << 20)
  // asserted.
  for (int i = 0; i < 2000; ++i)
    large["q" + std::to_string(i)] = Json{{"value", std::string(2200, 'a' + i % 26)}, {"attachments", Json::array()}};
  const std::string largeText = large.dump();
  ASSERT_GT(largeText.size(), 4u << 20);
  SubmittedFormData big;
  big.submittedFormId = "x1";
  big.formName = "Large";
  big.formData = engine::JsonText(large);
  await(SubmittedFormData::insertSubmittedForm(big, db));
  // Two rows that the server gave no id, told apart only by their rows.
  for (const char* name : {"First without id", "Second without id"}) {
    SubmittedFormData noId;
    noId.formName = name;
    noId.formData = engine::JsonText(Json{{"q1", {{"value", name}, {"attachments", Json::array()}}}});
    await(SubmittedFormData::insertSubmittedForm(noId, db));
  }

  engine::OutputCapture out;
  auto forms = await(SubmittedFormData::getSubmittedForms(db));
  EXPECT_TRUE(await(SubmittedFormData::checkTableExists(db)));
  ASSERT_EQ(forms.size(), 3u);
  size_t printed = 0;
  for (const auto& line : out.texts(OutputChannel::Print)) printed += line.size();
  for (const auto& line : out.texts(OutputChannel::Debug)) printed += line.size();
  // Fewer than 4096 bytes are logged even though the answers exceed 4 MiB.
  EXPECT_LT(printed, 4096u) << "neither the prints nor the log carry the answers";
  for (const auto& form : forms) {
    EXPECT_FALSE(form.formData) << *form.formName;
    // The rows without an id still carry a rowId, which their answer reads use.
    EXPECT_TRUE(form.rowId) << *form.formName;
  }
  EXPECT_EQ(await(SubmittedFormData::getStoredAnswers(db, forms[0])).dump(), largeText);
  EXPECT_EQ(await(SubmittedFormData::getStoredAnswers(db, forms[1]))["q1"]["value"], "First without id");
  EXPECT_EQ(await(SubmittedFormData::getStoredAnswers(db, forms[2]))["q1"]["value"], "Second without id");

  // A row replaced since the list was read (a forced pull rewrites every row) is found by its id;
  // one removed since fails the read.
  big.formData = engine::JsonText(Json{{"q1", {{"value", "replaced"}, {"attachments", Json::array()}}}});
  // The same id replaces the row, and the earlier listed record still finds the new answers by id.
  await(SubmittedFormData::insertSubmittedForm(big, db));
  EXPECT_EQ(await(SubmittedFormData::getStoredAnswers(db, forms[0]))["q1"]["value"], "replaced");
  // Removing the id-less rows makes a read by their row fail.
  await(db.deleteRows("submitted_forms", "submitted_form_id IS NULL"));
  EXPECT_EQ(failureOf(SubmittedFormData::getStoredAnswers(db, forms[1])), "The submitted form is no longer stored");

  // A record that holds its answers gives them without the table; one with neither, none.
  SubmittedFormData held;
  held.formData = engine::JsonText(Json{{"q2", {{"value", 5}, {"attachments", Json::array()}}}});
  // An unopened Database shows that held answers are returned without a query.
  EXPECT_EQ(await(SubmittedFormData::getStoredAnswers(Database(), held))["q2"]["value"], 5);
  EXPECT_TRUE(await(SubmittedFormData::getStoredAnswers(db, SubmittedFormData{})).is_null());
}

// The pending table's AUTOINCREMENT key is why a deleted key such as 2 is not handed out again;
// the next insert gets 3.
TEST_F(LocalTablesTest, QueuedSubmissionsGetKeysThatAreNeverReused) {
  createTables();
  await(PendingSubmissionData::insertPendingSubmission(pending("f1"), db));
  await(PendingSubmissionData::insertPendingSubmission(pending("f1"), db));
  auto queued = await(PendingSubmissionData::getPendingSubmissions(db));
  ASSERT_EQ(queued.size(), 2u);
  EXPECT_EQ(queued[0].primaryKey, 1);
  EXPECT_EQ(queued[1].primaryKey, 2);
  // The completion reports one row deleted.
  EXPECT_EQ(await(PendingSubmissionData::completePendingSubmission(queued[1], db)), 1);
  await(PendingSubmissionData::insertPendingSubmission(pending("f3"), db));
  queued = await(PendingSubmissionData::getPendingSubmissions(db));
  ASSERT_EQ(queued.size(), 2u);
  EXPECT_EQ(queued[1].primaryKey, 3) << "the key of a deleted row is not given again";

  const auto& first = queued[0];
  EXPECT_FALSE(first.submittedFormId);
  EXPECT_FALSE(first.submittedBy) << "the row holds ada, but the submitter is never read back";
  EXPECT_EQ(first.mappedAnswers, pending("f1").mappedAnswers);
  EXPECT_EQ(first.imagesToUpload, pending("f1").imagesToUpload);
  EXPECT_DOUBLE_EQ(*first.latitude, -37.8);
  EXPECT_DOUBLE_EQ(*first.longitude, 144.9);
  EXPECT_EQ(rowsOf("pending_submissions")[0]["submitted_by"], "ada");
}

// Every field of both records, in order, in the row written and in the lines printed on reading.
TEST_F(LocalTablesTest, TheRowsAndPrintedListsOfQueuedAndSubmittedFormsHoldEveryFieldInOrder) {
  createTables();
  SubmittedFormData form;
  form.submittedFormId = "x1";
  form.formId = "f1";
  form.formName = "Fire doors";
  form.submittedBy = "ada";
  form.formData = engine::JsonText(Json{{"q1", {{"value", 3}, {"attachments", Json::array()}}}});
  form.submissionTime = "2024-05-01T10:00:00";
  form.formType = "single_page";
  // Field order is fixed. The answers are stored as JSON text inside the map, and local_data is
  // always written as 1.
  EXPECT_EQ(form.toMap().dump(),
            R"({"submitted_form_id":"x1","form_id":"f1","form_name":"Fire doors","submitted_by":"ada",)"
            R"("form_data":"{\"q1\":{\"value\":3,\"attachments\":[]}}","submission_time":"2024-05-01T10:00:00",)"
            R"("form_type":"single_page","local_data":1})");
  // An unset id maps to null. Answers and images become JSON text, and the coordinates stay
  // numbers.
  EXPECT_EQ(pending("f1").toMap().dump(),
            R"({"submitted_form_id":null,"form_id":"f1","form_name":"Fire doors","submitted_by":"ada",)"
            R"("mapped_answers":"{\"q1\":{\"value\":\"x\",\"attachments\":[]}}",)"
            R"("submission_time":"2024-05-01T10:00:00","form_type":"single_page","latitude":-37.8,"longitude":144.9,)"
            R"("images_to_upload":"{\"sig\":{\"path\":\"/tmp/s.png\",\"question_id\":\"sig\"}}"})");
  engine::OutputCapture out;
  await(PendingSubmissionData::insertPendingSubmission(pending("f1"), db));
  await(SubmittedFormData::insertSubmittedForm(form, db));
  await(PendingSubmissionData::getPendingSubmissions(db));
  await(SubmittedFormData::getSubmittedForms(db));
  auto prints = out.texts(OutputChannel::Print);
  // Lines holding the database's text are removed wherever they appear.
  prints.erase(std::remove(prints.begin(), prints.end(), db.toString()), prints.end());
  // The insert prints its row map. The queue read prints the call line, the count "1", "temp" and
  // the list, which has no submitted_by key. The submitted-forms read prints the call line, "temp"
  // and a list with submitted_by null and no form_data.
  EXPECT_EQ(prints,
            (std::vector<std::string>{
                R"({submitted_form_id: null, form_id: f1, form_name: Fire doors, submitted_by: ada, )"
                R"(mapped_answers: {"q1":{"value":"x","attachments":[]}}, submission_time: 2024-05-01T10:00:00, )"
                R"(form_type: single_page, latitude: -37.8, longitude: 144.9, )"
                R"(images_to_upload: {"sig":{"path":"/tmp/s.png","question_id":"sig"}}})",
                "external database call", "1", "temp",
                "[{primary_key: 1, submitted_form_id: null, form_id: f1, form_name: Fire doors, mapped_answers: {q1: "
                "{value: x, attachments: []}}, submission_time: 2024-05-01T10:00:00, form_type: single_page, latitude: "
                "-37.8, longitude: 144.9, images_to_upload: {sig: {path: /tmp/s.png, question_id: sig}}}]",
                "external database call", "temp",
                "[{submitted_form_id: x1, form_id: f1, form_name: Fire doors, submitted_by: null, "
                "submission_time: 2024-05-01T10:00:00, form_type: single_page}]"}));
}

TEST_F(LocalTablesTest, UpdateAndCompleteTouchOnlyTheirRowAndCountZeroForAMissingOne) {
  createTables();
  auto bare = pending("f1");
  // With no images, the column holds the text null and the read gives no value.
  bare.imagesToUpload.reset();
  await(PendingSubmissionData::insertPendingSubmission(bare, db));
  await(PendingSubmissionData::insertPendingSubmission(pending("f2"), db));
  auto queued = await(PendingSubmissionData::getPendingSubmissions(db));
  EXPECT_EQ(rowsOf("pending_submissions")[0]["images_to_upload"], "null");
  EXPECT_FALSE(queued[0].imagesToUpload);

  queued[0].submittedFormId = "server-1";
  EXPECT_EQ(await(PendingSubmissionData::updatePendingSubmission(queued[0], db)), 1);
  auto rows = rowsOf("pending_submissions");
  EXPECT_EQ(rows[0]["submitted_form_id"], "server-1");
  EXPECT_EQ(rows[0]["primary_key"], 1);
  EXPECT_TRUE(rows[1]["submitted_form_id"].is_null()) << "the other row is unchanged";

  EXPECT_EQ(await(PendingSubmissionData::completePendingSubmission(queued[0], db)), 1);
  engine::OutputCapture out;
  // After completion the row is gone, so update and complete both count 0, as does a record with
  // no key.
  EXPECT_EQ(await(PendingSubmissionData::updatePendingSubmission(queued[0], db)), 0);
  EXPECT_EQ(await(PendingSubmissionData::completePendingSubmission(queued[0], db)), 0);
  EXPECT_EQ(await(PendingSubmissionData::completePendingSubmission(pending("no-key"), db)), 0);
  auto prints = out.texts(OutputChannel::Print);
  // Each of the three calls prints only its row map.
  ASSERT_EQ(prints.size(), 3u) << "only the row maps";
  EXPECT_EQ(prints[0].rfind("{submitted_form_id: server-1, form_id: f1", 0), 0u) << prints[0];
  EXPECT_EQ(rowsOf("pending_submissions").size(), 1u);

  await(PendingSubmissionData::clearPendingSubmittions(db));
  out.clear();
  EXPECT_TRUE(await(PendingSubmissionData::getPendingSubmissions(db)).empty());
  // An empty queue still prints the call line, the database text, the count "0", "temp" and "[]".
  EXPECT_EQ(out.texts(OutputChannel::Print),
            (std::vector<std::string>{"external database call", db.toString(), "0", "temp", "[]"}));
}

TEST_F(LocalTablesTest, AFailedUpdateOrCompleteReportsTheMissingSubmission) {
  createTables();
  await(PendingSubmissionData::insertPendingSubmission(pending("f1"), db));
  auto item = await(PendingSubmissionData::getPendingSubmissions(db)).at(0);
  // Once the table is dropped, update and complete report a missing submission while insert gives
  // the SQL error. The three calls print three lines each, with "error" at 1, 4 and 7.
  await(db.execute("DROP TABLE pending_submissions"));
  engine::OutputCapture out;
  EXPECT_EQ(failureOf(PendingSubmissionData::updatePendingSubmission(item, db)), "Submission Does Not Exist To Update");
  EXPECT_EQ(failureOf(PendingSubmissionData::completePendingSubmission(item, db)),
            "Submission Does Not Exist To Update");
  EXPECT_EQ(failureOf(PendingSubmissionData::insertPendingSubmission(pending("f2"), db)),
            "no such table: pending_submissions");
  auto prints = out.texts(OutputChannel::Print);
  ASSERT_EQ(prints.size(), 9u);
  EXPECT_EQ(prints[1], "error");
  EXPECT_EQ(prints[2], "no such table: pending_submissions");
  EXPECT_EQ(prints[4], "error");
  EXPECT_EQ(prints[7], "error");
  EXPECT_EQ(prints[8], "no such table: pending_submissions");
}

TEST_F(LocalTablesTest, AnAnswerTheEncoderRefusesFailsTheWriteAndStoresNothing) {
  createTables();
  auto bad = pending("f1");
  // Encoding fails before anything is printed or written, and update shows the encoder's error
  // rather than the missing-row text.
  bad.mappedAnswers = Json{{"q1", std::string("\xff\xfe")}};  // not UTF-8
  engine::OutputCapture out;
  auto insert = PendingSubmissionData::insertPendingSubmission(bad, db);
  auto update = PendingSubmissionData::updatePendingSubmission(bad, db);
  auto complete = PendingSubmissionData::completePendingSubmission(bad, db);
  settle(insert);
  settle(update);
  settle(complete);
  EXPECT_NE(insert.errorText().find("UTF-8"), std::string::npos) << insert.errorText();
  EXPECT_NE(update.errorText().find("UTF-8"), std::string::npos) << "the encoder's error, not the missing-row text";
  EXPECT_NE(complete.errorText().find("UTF-8"), std::string::npos);
  EXPECT_TRUE(out.texts(OutputChannel::Print).empty()) << "nothing printed, not even the row map";
  EXPECT_TRUE(rowsOf("pending_submissions").empty());
}

TEST_F(LocalTablesTest, WithNoDatabaseOpenEveryOperationActsAsAFailedStatement) {
  // A default Database is not open. Writes and reads fail with this text, while the existence
  // checks return false instead.
  const Database none;
  const std::string closed = "The database is not open";
  engine::OutputCapture out;
  EXPECT_EQ(failureOf(SiteData::clearSites(none)), closed);
  EXPECT_EQ(failureOf(FormData::clearForms(none)), closed);
  EXPECT_EQ(failureOf(SubmittedFormData::clearSubmittedForms(none)), closed);
  EXPECT_EQ(failureOf(PendingSubmissionData::clearPendingSubmittions(none)), closed);
  EXPECT_EQ(failureOf(SiteData::getSitesFromDB(none)), closed);
  EXPECT_EQ(failureOf(SubmittedFormData::getSubmittedForms(none)), closed);
  EXPECT_EQ(failureOf(SubmittedFormData::insertSubmittedForm(SubmittedFormData{}, none)), closed);
  EXPECT_EQ(failureOf(SiteData::insertSite(site("s1", "Depot"), none)), closed);
  out.clear();
  EXPECT_FALSE(await(SiteData::checkTableExists(none)));
  EXPECT_EQ(out.texts(OutputChannel::Debug).back(), "Database Table Error: " + closed) << "the failure as extra text";
  EXPECT_FALSE(await(SubmittedFormData::checkTableExists(none)));
  EXPECT_FALSE(await(SubmittedFormData::checkFormIsStoredLocally(none, "x1")));

  out.clear();
  // The failed insert reaches the caller, which tells the user the form was not stored.
  EXPECT_EQ(failureOf(PendingSubmissionData::insertPendingSubmission(pending("f1"), none)), closed);
  auto prints = out.texts(OutputChannel::Print);
  ASSERT_EQ(prints.size(), 3u);
  EXPECT_EQ(prints[1], "error");
  EXPECT_EQ(prints[2], closed);
  EXPECT_EQ(failureOf(PendingSubmissionData::getPendingSubmissions(none)), closed);
  EXPECT_EQ(out.texts(OutputChannel::Print).back(), closed);
  // Even with no database, update and complete report the missing submission.
  EXPECT_EQ(failureOf(PendingSubmissionData::updatePendingSubmission(pending("f1"), none)),
            "Submission Does Not Exist To Update");
  EXPECT_EQ(failureOf(PendingSubmissionData::completePendingSubmission(pending("f1"), none)),
            "Submission Does Not Exist To Update");
}

}  // namespace

namespace {

// A row whose JSON column does not hold an object, or whose column holds the wrong kind of value,
// fails the whole read (for a submitted form, the read of its answers) with the reader's error.
TEST_F(LocalTablesTest, ARowOfTheWrongKindFailsTheWholeRead) {
  struct Case {
    const char* name;
    const char* insert;  // raw row, bypassing the records' own writers
    // The reader run against the raw row; the forms reader lists first and then reads the first
    // form's answers.
    std::function<engine::Future<void>(Database)> read;
    const char* error;    // part of the failure text
    bool printsTheError;  // only the queue's read prints its failure
  };
  auto sites = [](Database d) -> engine::Future<void> { co_await SiteData::getSitesFromDB(d); };
  // The list leaves the answers unread: they fail the read of the form's answers.
  auto forms = [](Database d) -> engine::Future<void> {
    auto listed = co_await SubmittedFormData::getSubmittedForms(d);
    co_await SubmittedFormData::getStoredAnswers(d, listed.at(0));
  };
  auto queue = [](Database d) -> engine::Future<void> { co_await PendingSubmissionData::getPendingSubmissions(d); };
  const std::vector<Case> cases = {
      {"site address that is a list", "INSERT INTO sites VALUES ('s1', 'Depot', '[1]')", sites, "a JSON object", false},
      {"site address that is the text null", "INSERT INTO sites VALUES ('s1', 'Depot', 'null')", sites, "a JSON object",
       false},
      {"site address with a number postcode", "INSERT INTO sites VALUES ('s1', 'Depot', '{\"postcode\":3000}')", sites,
       "a text", false},
      {"site address that is no JSON", "INSERT INTO sites VALUES ('s1', 'Depot', '{')", sites, "parse", false},
      {"answers that are a list", "INSERT INTO submitted_forms(submitted_form_id, form_data) VALUES ('x1', '[]')",
       forms, "a JSON object", false},
      {"queued answers that are a text",
       "INSERT INTO pending_submissions(mapped_answers, images_to_upload) VALUES ('\"a\"', 'null')", queue,
       "a JSON object", true},
      {"queued images that are a list",
       "INSERT INTO pending_submissions(mapped_answers, images_to_upload) VALUES ('null', '[]')", queue,
       "a JSON object", true},
      {"a latitude that is a text",
       "INSERT INTO pending_submissions(mapped_answers, images_to_upload, latitude) VALUES ('null', 'null', 'north')",
       queue, "a number", true},
  };
  createTables();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // All three tables are emptied so each case reads only its own raw row.
    for (const char* table : {"sites", "submitted_forms", "pending_submissions"}) await(db.deleteRows(table));
    await(db.execute(c.insert));
    engine::OutputCapture out;
    auto read = c.read(db);
    const std::string failure = failureOf(read);
    EXPECT_NE(failure.find(c.error), std::string::npos) << failure;
    auto prints = out.texts(OutputChannel::Print);
    ASSERT_FALSE(prints.empty());
    // Only the queue read prints the failure as its last line; no case writes a debug line.
    EXPECT_EQ(prints.back() == failure, c.printsTheError) << prints.back();
    EXPECT_TRUE(out.texts(OutputChannel::Debug).empty());
  }
}

}  // namespace
