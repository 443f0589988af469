// A broken or hostile server (deep JSON, bodies over the size limit) and caches that can no longer
// be read: every call fails with a clear error, the app stays up, and a healthy server is read
// afterwards and the queue drains.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "app/BLoCs/app_bloc.h"
#include "app/dataTypes/cached_submission.h"
#include "engine/runtime/log.h"
#include "packages/dns/dns.h"
#include "packages/http/http_client.h"
#include "packages/shared_preferences/shared_preferences.h"
#include "tests/support/service_fixture.h"

namespace {

using engine::Json;
using testing_support::answerWith;

// Opens and then closes depth levels, so depth 3 gives "[[[]]]"; 100000 levels make a 200000-byte
// body.
std::string nestedArrays(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }
// Each level adds the five characters {"a": and one closing brace around a final 1, so depth 2
// gives {"a":{"a":1}} and 100000 levels give 600001 bytes, under the body limit.
std::string nestedObjects(size_t depth) {
  std::string text;
  for (size_t i = 0; i < depth; ++i) text += R"({"a":)";
  return text + "1" + std::string(depth, '}');
}

// 1024 * 1024 is 1048576, the byte count that the expected over-limit error text names.
constexpr size_t kTestBodyLimit = 1024 * 1024;  // above the deep bodies, which are up to 0.7 MB

class HostileServerTest : public testing_support::ServiceTest {
 protected:
  // Both the options and the resolver are set before ServiceTest::SetUp runs. The resolver answers
  // every host name with 127.0.0.1. The server log is cleared after sign-in so that later request
  // checks see only the test's own calls.
  void SetUp() override {
    // The container's transport reads bodies up to the test's limit.
    httpOptions.maxBodyBytes = kTestBodyLimit;
    resolver = [](const std::string& host) { return std::vector<packages::InternetAddress>{{host, {127, 0, 0, 1}}}; };
    ServiceTest::SetUp();
    container = &startApp();
    ASSERT_TRUE(signIn(*container));
    server->clearLog();
  }
  packages::Database database() const { return *container->databaseBloc->getDatabase(); }
  // The failure's text (if any) and every line written while the operation ran.
  std::string outcome(const std::function<engine::Future<void>()>& start, bool& failed) {
    engine::OutputCapture out;
    auto f = start();
    EXPECT_TRUE(pumpUntilDone(f));
    settle();
    failed = f.hasError();
    return (failed ? f.errorText() + "\n" : std::string()) + out.all();
  }

  app::AppBloc* container = nullptr;
};

// Four endpoints times three bodies make twelve hostile answers, each followed by a read from the
// healthy server.
TEST_F(HostileServerTest, EveryReadingEndpointFailsClearlyOnDeepOrOversizedBodiesThenReadsAHealthyServer) {
  auto& forms = *container->formsBloc;
  auto& sites = *container->sitesBloc;
  auto& submitted = *container->submittedFormsBloc;
  struct Endpoint {
    const char* path;
    std::function<engine::Future<void>()> read;
    std::function<bool()> healthy;  // what a good answer leaves behind
  };
  const Endpoint endpoints[] = {
      {"/forms", [&] { return forms.forcePullForms(); }, [&] { return forms.getForms()->size() == 3; }},
      {"/sites", [&] { return sites.populateSites(); }, [&] { return sites.getSites().size() == 4; }},
      {"/submitted", [&] { return submitted.pullSubmittedForms(); },
       [&] { return submitted.getSubmittedForms()->size() >= 2; }},
      {"/answers", [&] { return submitted.forcePullSubmittedForms(); },
       [&] { return submitted.getSubmittedForms()->size() >= 2; }},
  };
  // Grows a flat array two bytes at a time from "[0" until it passes the limit: 1048578 bytes,
  // then 1048579 with the closing bracket. It is valid JSON that only the size check can reject.
  std::string overLimit = "[0";
  while (overLimit.size() <= kTestBodyLimit) overLimit += ",0";
  overLimit += "]";
  struct Body {
    const char* name;
    std::string text;
    const char* error;
  };
  const Body bodies[] = {
      {"100000 nested arrays", nestedArrays(100000), "The JSON text nests deeper than 128 levels"},
      {"100000 nested objects", nestedObjects(100000), "The JSON text nests deeper than 128 levels"},
      {"a body over the size limit", overLimit, "The response body is longer than 1048576 bytes"},
  };
  for (const auto& endpoint : endpoints) {
    for (const auto& body : bodies) {
      SCOPED_TRACE(std::string(endpoint.path) + ", " + body.name);
      // The status is 200, so the failure can only come from reading the body.
      server->setBehaviour(endpoint.path, answerWith(200, body.text));
      bool failed = false;
      const std::string said = outcome(endpoint.read, failed);
      EXPECT_NE(said.find(body.error), std::string::npos) << said.substr(0, 2000);
      // The forms service prints a failure of the list and completes; the others fail.
      if (std::string(endpoint.path) != "/forms" || body.text == overLimit) {
        EXPECT_TRUE(failed);
      }
      EXPECT_TRUE(endpoint.healthy()) << "what was read before stays";

      // With the behaviours cleared the server gives its normal answers again, and the retry must
      // both write something and succeed.
      server->clearBehaviours();
      EXPECT_FALSE(outcome(endpoint.read, failed).empty());
      EXPECT_FALSE(failed) << "a healthy server is read again";
      EXPECT_TRUE(endpoint.healthy());
    }
  }

  // The queue still drains.
  app::PendingSubmissionData row;
  row.formId = "fire_door_inspection";
  row.formName = "after the storm";
  row.formType = "single_page";
  row.mappedAnswers = Json{{"fd_door_location", {{"value", "after the storm"}, {"attachments", Json::array()}}}};
  row.submissionTime = "2026-05-04T10:11:12.000";
  row.imagesToUpload = Json::object();
  await(app::PendingSubmissionData::insertPendingSubmission(row, database()));
  const size_t sentBefore = server->submissions().size();
  bool failed = false;
  outcome([&] { return container->submissionBloc->backgroundSubmit(); }, failed);
  EXPECT_FALSE(failed);
  EXPECT_EQ(server->submissions().size(), sentBefore + 1);
  EXPECT_TRUE(await(app::PendingSubmissionData::getPendingSubmissions(database())).empty());
}

struct CacheCase {
  const char* name;
  Json file;         // the preferences file as an earlier run left it
  bool logsTheDrop;  // false: the whole file was unreadable, so there was no cache to drop
};

class UnreadableCacheTest : public testing_support::ServiceTest, public ::testing::WithParamInterface<CacheCase> {};

TEST_P(UnreadableCacheTest, AStartWithAnUnreadableFormsCacheFetchesTheFormsAgain) {
  const auto& c = GetParam();
  {
    // A JSON string is written raw, so the last case's text, which nests too deep, makes the whole
    // file unparseable. Other values are dumped as JSON. The temporary stream is closed at the end
    // of the statement, before startApp reads the file.
    std::ofstream(dataDir() / "shared_preferences.json")
        << (c.file.is_string() ? c.file.get<std::string>() : c.file.dump());
  }
  engine::OutputCapture out;
  auto& container = startApp();
  ASSERT_TRUE(signIn(container));
  ASSERT_TRUE(container.formsBloc->getForms());
  EXPECT_EQ(container.formsBloc->getForms()->size(), 3u);
  EXPECT_EQ(out.contains("The cached forms cannot be read"), c.logsTheDrop) << out.all().substr(0, 2000);
  // The unreadable cache costs exactly one request for the forms.
  size_t formsAsked = 0;
  for (const auto& r : server->requests()) formsAsked += r.path == "/forms";
  EXPECT_EQ(formsAsked, 1u);
  settle();
  auto cached = await(packages::SharedPreferences::getInstance(messenger))->getString("@forms");
  ASSERT_TRUE(cached);
  // A usable @forms entry parses to a JSON string; this is why the "[]" case, which parses to a
  // list, is dropped.
  EXPECT_TRUE(Json::parse(*cached).is_string()) << "the server's answer is cached again";
}

// Test names may hold only letters, digits and underscores, so other characters become '_', for
// example "not JSON" becomes not_JSON. The cast to unsigned char keeps isalnum defined for bytes
// above 127.
INSTANTIATE_TEST_SUITE_P(Caches, UnreadableCacheTest,
                         ::testing::Values(CacheCase{"deep text", Json{{"@forms", nestedArrays(100000)}}, true},
                                           CacheCase{"not JSON", Json{{"@forms", "<html>"}}, true},
                                           CacheCase{"a JSON list, not a JSON string", Json{{"@forms", "[]"}}, true},
                                           CacheCase{"not a text", Json{{"@forms", 42}}, true},
                                           CacheCase{"a file nested too deep",
                                                     Json(R"({"@forms":)" + nestedArrays(100000) + "}"), false}),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           for (auto& ch : name)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

}  // namespace
