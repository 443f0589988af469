/*
 * Tests how the app pulls forms, sites and submitted forms from the dev server, using the
 * `ServiceTest` fixture. Each `PullsTest` starts the app and signs in, which already loads all
 * three, then clears the server's request log so `paths()` shows only the requests the test makes.
 * Results are read from the server's request log, captured output, the "@forms" entry in shared
 * preferences, the local database tables, and the count of events on a bloc's status stream.
 * Per-path server behaviours swap the reply for a chosen body or a dropped connection.
 * `FirstSignInTest` starts without stored tables, and the last test drives connectivity changes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "app/BLoCs/app_bloc.h"
#include "engine/runtime/log.h"
#include "packages/shared_preferences/shared_preferences.h"
#include "tests/support/service_fixture.h"

namespace {

using engine::Json;
using testing_support::answerWith;

// A signed-in container on the dev server; the sign-in has loaded forms, sites and submitted forms.
class PullsTest : public testing_support::ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    container = &startApp();
    ASSERT_TRUE(signIn(*container));
    // Clearing comes after the sign-in so that its own requests never show up in `paths()`.
    server->clearLog();
  }
  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const auto& r : server->requests()) out.push_back(r.path);
    return out;
  }
  std::optional<std::string> cachedForms() {
    // The pull returns before its cache write finishes. Settling first keeps the read from seeing
    // the previous value.
    settle();  // the cache write is not waited for
    return await(packages::SharedPreferences::getInstance(messenger))->getString("@forms");
  }
  packages::Database database() const { return *container->databaseBloc->getDatabase(); }
  // Counts status-stream events raised while `step` runs. Settling before cancelling counts events
  // that are delivered after `step` returns.
  int redraws(app::FormsBloc& forms, const std::function<void()>& step) {
    int count = 0;
    auto sub = forms.statusStream().listen([&](const bool&) { ++count; });
    step();
    settle();
    sub.cancel();
    return count;
  }

  app::AppBloc* container = nullptr;
};

// With "@forms" removed, the first pull makes exactly one `/forms` request, prints the body,
// caches it and publishes once. The second pull asks nothing of the server and prints nothing, but
// still publishes once.
TEST_F(PullsTest, TheFirstPullAfterTheCacheWasClearedFetchesAndLaterPullsReadTheCache) {
  auto& forms = *container->formsBloc;
  auto prefs = await(packages::SharedPreferences::getInstance(messenger));
  await(prefs->remove("@forms"));
  engine::OutputCapture out;
  EXPECT_EQ(redraws(forms, [&] { await(forms.pullForms()); }), 1);
  EXPECT_EQ(paths(), std::vector<std::string>{"/forms"});
  ASSERT_TRUE(forms.getForms());
  EXPECT_EQ(forms.getForms()->size(), 3u);
  EXPECT_TRUE(out.contains("\"form_id\":\"fire_door_inspection\"")) << "the fetched body is printed";
  const auto cached = cachedForms();
  ASSERT_TRUE(cached);
  // The body is cached as a JSON string value, so parsing the cache gives back the body's text
  // rather than the list itself.
  EXPECT_TRUE(Json::parse(*cached).is_string()) << "the body is kept as a JSON string";

  server->clearLog();
  out.clear();
  const auto before = forms.getForms()->front();
  EXPECT_EQ(redraws(forms, [&] { await(forms.pullForms()); }), 1);
  EXPECT_TRUE(server->requests().empty());
  // The first record is a different pointer after the cached read, so the list is rebuilt rather
  // than reused.
  EXPECT_NE(forms.getForms()->front(), before) << "every read builds new records";
  EXPECT_FALSE(out.contains("\"form_id\":\"fire_door_inspection\""));
}

// A forced pull always asks the server and caches the reply whatever it is. The list is replaced,
// and an event raised, only when the body is a list of forms with exactly the expected keys. "[]"
// empties the list. An error object, an extra key, non-JSON or a bare string leave the three
// signed-in forms and raise nothing.
TEST_F(PullsTest, AForcedPullTakesAListAndIgnoresEverythingElse) {
  auto& forms = *container->formsBloc;
  const Json form = Json::parse(R"({"form_id":"f-1","form_name":"Say \"hi\"","form_type":"single_page",
                                    "sections":[],"questions":[]})");
  struct Case {
    const char* name;
    std::string body;
    size_t formsAfter;  // 3: the list stays as the sign-in left it
    int redraws;
    const char* printed;
  };
  Json withExtraKey = form;
  withExtraKey["colour"] = "red";
  const Case cases[] = {
      {"empty list", "[]", 0, 1, nullptr},
      {"error object", R"({"error":{"name":"boom"}})", 3, 0, nullptr},
      {"form with an extra key", Json::array({withExtraKey}).dump(), 3, 0, "colour"},
      {"not JSON", "<html>busy</html>", 3, 0, "parse error"},
      {"a text", R"("just text")", 3, 0, "not a list"},
      {"one form with a quote in its name", Json::array({form}).dump(), 1, 1, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Back to the server's own list first.
    server->clearBehaviours();
    await(forms.forcePullForms());
    ASSERT_EQ(forms.getForms()->size(), 3u);

    server->setBehaviour("/forms", answerWith(200, c.body));
    engine::OutputCapture out;
    EXPECT_EQ(redraws(forms, [&] { await(forms.forcePullForms()); }), c.redraws);
    EXPECT_EQ(forms.getForms()->size(), c.formsAfter);
    // The cache holds the body wrapped as a JSON string. For example, "[]" is stored as "\"[]\"",
    // even for bodies that are not JSON.
    EXPECT_EQ(cachedForms(), Json(c.body).dump());
    if (c.printed) {
      EXPECT_TRUE(out.contains(c.printed)) << out.all();
    }
    EXPECT_FALSE(out.contains(c.body)) << "a forced pull does not print the body";
    // Later plain pulls read the same cache and reach the same list without asking the server.
    server->clearLog();
    // A plain pull reaching the same size from the cache shows that reading the cache applies the
    // same acceptance as the forced pull.
    await(forms.pullForms());
    EXPECT_EQ(forms.getForms()->size(), c.formsAfter);
    EXPECT_TRUE(server->requests().empty());
  }
  // Only the last case leaves a list, with one form, and its name keeps the quote.
  EXPECT_EQ(*forms.getForms()->front()->formName(), "Say \"hi\"");
  // The body already writes the quote as \" inside the form list. Wrapping the body as a string
  // escapes both the backslash and the quote again, giving \\\".
  EXPECT_NE(cachedForms()->find(R"(Say \\\"hi\\\")"), std::string::npos) << "the quote is escaped twice over";
}

TEST_F(PullsTest, AFailedForcedPullKeepsTheCacheAndTheList) {
  auto& forms = *container->formsBloc;
  const auto cacheBefore = cachedForms();
  const auto listBefore = *forms.getForms();
  server->setBehaviour("/forms", testing_support::dropConnection());
  auto pull = forms.forcePullForms();
  // The pull is expected to fail, so it is pumped to completion instead of awaited. The assert
  // only checks that it finished.
  ASSERT_TRUE(pumpUntilDone(pull));
  EXPECT_TRUE(pull.hasError());
  EXPECT_EQ(cachedForms(), cacheBefore);
  EXPECT_EQ(*forms.getForms(), listBefore);
}

// Sign-in stored four sites. An unknown id reads back as "no_matching_site" rather than failing.
TEST_F(PullsTest, SitesAreStoredByIdAndReadBackFromTheTable) {
  auto& sites = *container->sitesBloc;
  ASSERT_EQ(sites.getSites().size(), 4u);
  EXPECT_EQ(sites.getSiteName("site-002"), "Parramatta Medical Centre");
  EXPECT_EQ(sites.getSiteName("site-999"), "no_matching_site");

  const Json address = {{"address_one", "1 Quay"}, {"address_two", ""},  {"suburb", "Rocks"},
                        {"state", "NSW"},          {"postcode", "2000"}, {"country", "Australia"}};
  // A second entry with a known id replaces the stored row; a null name reads as "N/A".
  server->setBehaviour(
      "/sites", answerWith(200, Json::array({{{"site_id", "site-001"}, {"site_name", nullptr}, {"address", address}},
                                             {{"site_id", "site-005"}, {"site_name", "Quay"}, {"address", address}}})
                                    .dump()));
  engine::OutputCapture out;
  await(sites.populateSites());
  EXPECT_TRUE(out.contains("Successful getSites Call"));
  // site-001 is replaced in place and site-005 is new, so the count goes from 4 to 5.
  EXPECT_EQ(sites.getSites().size(), 5u);
  EXPECT_EQ(sites.getSiteName("site-001"), "N/A");
  EXPECT_EQ(sites.getSiteName("site-005"), "Quay");
}

// In every case the in-memory list keeps its four sites. What varies is whether the pull fails,
// whether success is printed, and which site-x rows reach the table before a bad entry stops the
// pull. An error object or null neither fails nor prints success. Non-JSON and malformed sites
// print success and then fail.
TEST_F(PullsTest, SiteAnswersThatAreNotAListOfGoodSitesStoreNothingAfterTheFailure) {
  auto& sites = *container->sitesBloc;
  const Json address = {{"address_one", "1 Quay"}};
  struct Case {
    const char* name;
    std::string body;
    bool fails;
    bool printsSuccess;
    std::vector<std::string> storedIds;  // of site-x1..x3
  };
  const Case cases[] = {
      {"error object", R"({"error":"nope"})", false, false, {}},
      {"null", "null", false, false, {}},
      {"not JSON", "<html>", true, true, {}},
      {"a site with an extra key",
       Json::array({{{"site_id", "site-x1"}, {"site_name", "A"}, {"address", address}, {"x", 1}}}).dump(),
       true,
       true,
       {}},
      {"the second site without an address",
       Json::array({{{"site_id", "site-x1"}, {"site_name", "A"}, {"address", address}},
                    {{"site_id", "site-x2"}, {"site_name", "B"}, {"address", nullptr}},
                    {{"site_id", "site-x3"}, {"site_name", "C"}, {"address", address}}})
           .dump(),
       true,
       true,
       {"site-x1"}},
  };
  // A failing site in the second of three transactions: the first and the part of the second
  // before it are stored, the third never is.
  Case longList{"a site without an address among thousands", "", true, true, {}};
  // 2500 sites where only index 1500 has a null address. The expected stored ids are site-x0 to
  // site-x1499, the entries before it.
  Json many = Json::array();
  for (int i = 0; i < 2500; ++i) {
    const std::string id = "site-x" + std::to_string(i);
    many.push_back({{"site_id", id}, {"site_name", "S"}, {"address", i == 1500 ? Json(nullptr) : address}});
    if (i < 1500) longList.storedIds.push_back(id);
  }
  longList.body = many.dump();
  std::vector<Case> all(std::begin(cases), std::end(cases));
  all.push_back(longList);
  for (const auto& c : all) {
    SCOPED_TRACE(c.name);
    server->setBehaviour("/sites", answerWith(200, c.body));
    engine::OutputCapture out;
    auto pull = sites.populateSites();
    ASSERT_TRUE(pumpUntilDone(pull));
    EXPECT_EQ(pull.hasError(), c.fails) << pull.errorText();
    EXPECT_EQ(out.contains("Successful getSites Call"), c.printsSuccess);
    EXPECT_EQ(sites.getSites().size(), 4u) << "the list stays as it was";
    std::vector<std::string> stored;
    for (const auto& s : await(app::SiteData::getSitesFromDB(database())))
      if (s.siteId->rfind("site-x", 0) == 0) stored.push_back(*s.siteId);
    EXPECT_EQ(stored, c.storedIds);
  }
}

// The sign-in already stored answers for every listed form. A plain pull therefore requests only
// `/submitted` and publishes once.
TEST_F(PullsTest, SubmittedFormsAnswersAreFetchedOnlyForFormsTheTableLacks) {
  auto& submitted = *container->submittedFormsBloc;
  const size_t listed = submitted.getSubmittedForms()->size();
  ASSERT_GE(listed, 2u);

  int events = 0;
  auto sub = submitted.statusStream().listen([&](const bool&) { ++events; });
  engine::OutputCapture out;
  await(submitted.pullSubmittedForms());
  settle();
  EXPECT_EQ(paths(), std::vector<std::string>{"/submitted"});
  EXPECT_TRUE(out.contains("Successful Event Call"));
  EXPECT_EQ(events, 1);

  server->clearLog();
  events = 0;
  // The forced pull requests `/submitted` plus one `/answers` per listed form, 1 + listed paths in
  // all, and raises no event.
  await(submitted.forcePullSubmittedForms());
  settle();
  const auto forced = paths();
  EXPECT_EQ(forced.size(), 1 + listed);
  EXPECT_EQ(std::count(forced.begin(), forced.end(), "/answers"), static_cast<long>(listed));
  EXPECT_EQ(events, 0) << "a forced pull publishes nothing";
  EXPECT_EQ(submitted.getSubmittedForms()->size(), listed);
  sub.cancel();
}

// Each failure leaves the listed forms, raises no event and stores nothing for new-1. An error
// object is rejected without the pull itself failing. A dropped connection, an entry that already
// carries form_data, and answers that are a list all fail.
TEST_F(PullsTest, SubmittedFormsPullFailuresStopBeforeAnythingIsStored) {
  auto& submitted = *container->submittedFormsBloc;
  const size_t listed = submitted.getSubmittedForms()->size();
  struct Case {
    const char* name;
    std::string path;
    devserver::Behaviour behaviour;
    bool fails;
  };
  const Json stranger = {{"submitted_form_id", "new-1"}, {"form_id", "f"},         {"form_name", "F"},
                         {"submitted_by", "X"},          {"submission_time", "t"}, {"form_type", "single_page"}};
  Json withAnswers = stranger;
  withAnswers["form_data"] = Json::object();
  const Case cases[] = {
      {"error object", "/submitted", answerWith(200, R"({"error":"x"})"), false},
      {"dropped connection", "/submitted", testing_support::dropConnection(), true},
      {"an entry with form_data", "/submitted", answerWith(200, Json::array({withAnswers}).dump()), true},
      {"answers that are a list", "/answers", answerWith(200, "[1]"), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server->clearBehaviours();
    // For the `/answers` case, `/submitted` must list a form not yet stored so that the pull goes
    // on to fetch its answers.
    if (c.path == "/answers") server->setBehaviour("/submitted", answerWith(200, Json::array({stranger}).dump()));
    server->setBehaviour(c.path, c.behaviour);
    int events = 0;
    auto sub = submitted.statusStream().listen([&](const bool&) { ++events; });
    auto pull = submitted.pullSubmittedForms();
    ASSERT_TRUE(pumpUntilDone(pull));
    settle();
    sub.cancel();
    EXPECT_EQ(pull.hasError(), c.fails);
    EXPECT_EQ(events, 0);
    EXPECT_EQ(submitted.getSubmittedForms()->size(), listed);
    EXPECT_FALSE(await(app::SubmittedFormData::checkFormIsStoredLocally(database(), std::string("new-1"))));
  }
}

// The answers are stored as the compact text of their value and printed as that value's text form,
// whatever way the server wrote them; answers that are not an object fail with their text form.
TEST_F(PullsTest, SubmittedFormAnswersAreStoredAndPrintedAsTheirValueIsWritten) {
  auto& submitted = *container->submittedFormsBloc;
  const Json stranger = {{"submitted_form_id", "new-1"}, {"form_id", "f"},         {"form_name", "F"},
                         {"submitted_by", "X"},          {"submission_time", "t"}, {"form_type", "single_page"}};
  struct Case {
    const char* name;
    std::string body;
    std::string failure;  // the pull's error text; empty when it succeeds
  };
  // The expected failure for non-JSON is whatever message `tryParseJson` gives for the same
  // truncated body.
  std::string notJson;
  engine::tryParseJson(R"({"q1":)", &notJson);
  const Case cases[] = {
      {"spaces, escapes, unicode and numbers",
       R"( { "q1" : { "value" : "caf\u00e9 \/ \"x\" \u0001 😀", "n" : 1e2, "big" : 18446744073709551615 },)"
       R"( "q2" : [ 1.50, -0, -7, {}, [] ], "q3" : null } )",
       ""},
      {"a repeated key keeps its first place and its last value", R"({"q1":{"value":1},"q2":2,"q1":{"value":"again"}})",
       ""},
      {"no answers", "null", ""},
      {"a list", R"([1, "a b", {"k": [true]}])",
       "The answers of a submitted form are not an object: [1, a b, {k: [true]}]"},
      {"a text", R"("x")", "The answers of a submitted form are not an object: x"},
      {"not JSON", R"({"q1":)", notJson},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server->clearBehaviours();
    server->setBehaviour("/submitted", answerWith(200, Json::array({stranger}).dump()));
    server->setBehaviour("/answers", answerWith(200, c.body));
    engine::OutputCapture out;
    auto pull = submitted.forcePullSubmittedForms();
    ASSERT_TRUE(pumpUntilDone(pull));
    settle();
    if (!c.failure.empty()) {
      EXPECT_NE(pull.errorText().find(c.failure), std::string::npos) << pull.errorText();
      continue;
    }
    ASSERT_FALSE(pull.hasError()) << pull.errorText();
    const Json value = engine::parseJson(c.body);
    // Spacing and escapes in the body do not survive. The row must hold the compact dump of the
    // parsed value, or "null" when the body is null.
    const std::string stored = value.is_null() ? "null" : value.dump();
    auto rows = await(database().query("submitted_forms", "submitted_form_id=?", Json::array({"new-1"})));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["form_data"], stored);

    // The reloaded list shows the form without its answers; they are read when it is opened.
    const auto lines = out.texts(engine::OutputChannel::Print);
    // After the pull, the reloaded list is printed as a "temp" line followed by the record. The
    // end is checked before `temp[1]` is read.
    const auto temp = std::find(lines.begin(), lines.end(), "temp");
    ASSERT_NE(temp, lines.end());
    ASSERT_NE(temp + 1, lines.end());
    const std::string record =
        "{submitted_form_id: new-1, form_id: f, form_name: F, submitted_by: null, submission_time: t, "
        "form_type: single_page}";
    EXPECT_NE(temp[1].find(record), std::string::npos) << temp[1];

    const auto& forms = *submitted.getSubmittedForms();
    auto it = std::find_if(forms.begin(), forms.end(), [](const auto& f) { return f.submittedFormId == "new-1"; });
    ASSERT_NE(it, forms.end());
    // The listed record carries no answers. `getStoredAnswers` reads them from the table and must
    // parse back equal to the body's value.
    EXPECT_FALSE(it->formData);
    EXPECT_EQ(await(app::SubmittedFormData::getStoredAnswers(database(), *it)), value);
  }
}

// Emptying the sites list and setting Authenticated again starts the reload. The test waits until
// the four sites return, then requires no server requests, no "does not exist yet" lines, and the
// form page stream update message.
TEST_F(PullsTest, ALaterSignInStatusReadsSitesAndSubmittedFormsFromTheirTables) {
  engine::OutputCapture out;
  container->sitesBloc->setSites({});
  container->loginBloc->setStatus(app::Status::Authenticated);
  ASSERT_TRUE(pumpUntil([&] { return container->sitesBloc->getSites().size() == 4; }));
  settle();
  EXPECT_TRUE(server->requests().empty()) << "forms from the cache, sites and submitted forms from the tables";
  EXPECT_FALSE(out.contains("Sites Table Does not exist yet"));
  EXPECT_FALSE(out.contains("Submitted Forms Table Does not exist yet"));
  EXPECT_TRUE(out.contains("Updating Form Page Stream"));
}

using FirstSignInTest = testing_support::ServiceTest;

// On a fresh app the tables are empty, so the sign-in prints both "does not exist yet" messages
// and requests all four paths, ending with four sites.
TEST_F(FirstSignInTest, PullsSitesAndSubmittedFormsWhenTheirTablesAreEmpty) {
  engine::OutputCapture out;
  auto& container = startApp();
  ASSERT_TRUE(signIn(container));
  EXPECT_TRUE(out.contains("Sites Persistence:: ")) << out.all();
  EXPECT_TRUE(out.contains("Sites Table Does not exist yet"));
  EXPECT_TRUE(out.contains("Submitted Forms Table Does not exist yet"));
  std::vector<std::string> paths;
  for (const auto& r : server->requests()) paths.push_back(r.path);
  for (const char* p : {"/forms", "/sites", "/submitted", "/answers"})
    EXPECT_NE(std::find(paths.begin(), paths.end(), p), paths.end()) << p;
  EXPECT_EQ(container.sitesBloc->getSites().size(), 4u);
}

// Each connectivity change logs and runs one more check. With "none" the queue is not read, so
// "Clearing Cache" stays absent. A change to "mobile" then leads to that line.
TEST_F(PullsTest, EveryLinkChangeLogsAndRetriesTheQueue) {
  engine::OutputCapture out;
  const int checksBefore = connectivity->checks();
  ASSERT_TRUE(connectivity->hasListener());
  connectivity->sendChange("none");
  ASSERT_TRUE(pumpUntil([&] { return connectivity->checks() == checksBefore + 1; }));
  settle();
  EXPECT_TRUE(out.contains("AppBLoC Connectivity:: ")) << out.all();
  EXPECT_TRUE(out.contains("Connection Status has Changed:"));
  EXPECT_TRUE(out.contains("AppBLoC Connectivity: none"));
  EXPECT_FALSE(out.contains("Clearing Cache")) << "no link: the queue is not read";
  connectivity->sendChange("mobile");
  ASSERT_TRUE(pumpUntil([&] { return out.contains("Clearing Cache"); }));
  EXPECT_TRUE(out.contains("AppBLoC Connectivity: mobile"));
}

}  // namespace
