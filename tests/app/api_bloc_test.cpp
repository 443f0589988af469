/*
 * Tests the app's API service against the fixture's local server. Each test starts the app and
 * often signs in, clearing the server's request log so that only its own requests are counted. It
 * then awaits the service's futures and checks the logged requests, the captured output and the
 * futures' error text. Helpers build one fixed submission payload, get a real submission id by
 * submitting once, and write upload files into the fixture's data directory. Two tests call
 * checkServerResponse and checkForInvalidAuthToken directly on hand-built responses.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "app/BLoCs/app_bloc.h"
#include "packages/http/http_client.h"
#include "tests/support/service_fixture.h"

namespace {

using app::HttpResponse;
using testing_support::answerLate;
using testing_support::answerWith;
using testing_support::dropConnection;
using testing_support::statusOnly;

// The build version the started app reports, compared verbatim with headers, the sign-in body and
// printed output.
const char* const kVersion = "1.4.2+17";

class APIBlocTest : public testing_support::ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    container = &startApp();
    // A raw pointer into the container's API service, set once per test and used by every test
    // body.
    api = container->apiBloc.get();
  }
  void signInOk() {
    ASSERT_TRUE(signIn(*container));
    // Clearing the log keeps the sign-in's own request out of each later size check on
    // server->requests().
    server->clearLog();
  }
  // Fixed timestamp and coordinates make every call return an equal Json, so a stored submission
  // can be compared with a fresh payload().
  engine::Json payload(const std::string& formId = "fire_door_inspection") {
    return {{"form_id", formId},
            {"answers", {{"q-1", {{"value", "ok"}, {"attachments", engine::Json::array()}}}}},
            {"submit_time", "2026-05-04T10:11:12.000"},
            {"latitude", -33.86},
            {"longitude", 151.2}};
  }
  // A submission the server knows, for uploads to refer to.
  std::string submittedFormId() {
    auto response = await(api->submitFormReturnSubmissionId(payload()));
    server->clearLog();
    // at() throws when the answer has no submitted_form_id, which fails the calling test instead
    // of returning an empty id.
    return engine::Json::parse(response.body).at("submitted_form_id").get<std::string>();
  }
  std::filesystem::path writeFile(const std::string& name, const std::string& bytes) {
    auto p = dataDir() / name;
    // Binary mode keeps the bytes unchanged. The stream is a temporary, so it is flushed and
    // closed at the end of this statement, before the path is used.
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }

  app::AppBloc* container = nullptr;
  app::APIBloc* api = nullptr;
};

TEST_F(APIBlocTest, TheVersionComesFromTheBuildManifest) {
  engine::OutputCapture out;
  EXPECT_EQ(await(api->getAppVersion()), kVersion);
  EXPECT_TRUE(out.contains(kVersion));
}

TEST_F(APIBlocTest, EveryRequestButTheSignInCarriesTheThreeHeaders) {
  ASSERT_TRUE(signIn(*container));
  const auto& session = *container->loginBloc->getSessionDetails();
  // submittedFormId clears the log after its own submit, so neither the sign-in nor that submit is
  // counted below.
  auto id = submittedFormId();
  await(api->getForms());
  await(api->getSites());
  await(api->getSubmittedForms());
  await(api->getSubmittedFormAnswers(id));
  await(api->submitFormReturnSubmissionId(payload()));
  EXPECT_TRUE(await(api->uploadImageAPI(writeFile("p.jpg", "jpeg"), id, "q-1", std::nullopt, std::nullopt)));

  auto log = server->requests();
  // Six: forms, sites, submitted forms, answers, the submit and the upload, in that order.
  ASSERT_EQ(log.size(), 6u);
  for (const auto& r : log) {
    // Streaming r.path names the failing request when a header is wrong.
    EXPECT_EQ(r.header("user-id"), session.userId()) << r.path;
    EXPECT_EQ(r.header("authorization"), session.token()) << r.path;
    EXPECT_EQ(r.header("app-version"), kVersion) << r.path;
  }
}

TEST_F(APIBlocTest, TheSignInCarriesNoneOfTheAppsHeadersAndItsFourFields) {
  auto user = testing_support::fixtureUser();
  // No signIn before this call, so the log holds the login request alone.
  await(api->signInAPI(user.email, user.password));
  auto log = server->requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].path, "/users/login");
  EXPECT_FALSE(log[0].header("user-id"));
  EXPECT_FALSE(log[0].header("authorization"));
  EXPECT_FALSE(log[0].header("app-version"));
  auto body = engine::Json::parse(log[0].body);
  std::vector<std::string> keys;
  for (const auto& [k, v] : body.items()) keys.push_back(k);
  // Comparing vectors checks both which keys were sent and their order; any extra field fails the
  // test.
  EXPECT_EQ(keys, (std::vector<std::string>{"identifier", "password", "firebase_token", "app_version"}));
  EXPECT_EQ(body["identifier"], user.email);
  EXPECT_EQ(body["app_version"], kVersion);
}

TEST_F(APIBlocTest, StatusesFrom200To299AreValidAndEveryOtherFails) {
  struct Case {
    int status;
    const char* line;
    bool valid;
  };
  // Only the exact values 300, 400 and 500 print a category line. Nearby codes such as 302, 401,
  // 404, 503 and 199 print "Unexpected Error". Each call prints exactly one line on the Print
  // channel.
  const Case cases[] = {
      {200, "200 Valid Server Response", true}, {201, "201 Valid Server Response", true},
      {204, "204 Valid Server Response", true}, {299, "299 Valid Server Response", true},
      {300, "300 Server Redirection", false},   {400, "400 Client Errors - App Error", false},
      {500, "500 Server Error", false},         {199, "199 Unexpected Error", false},
      {302, "302 Unexpected Error", false},     {401, "401 Unexpected Error", false},
      {404, "404 Unexpected Error", false},     {503, "503 Unexpected Error", false},
  };
  for (const auto& c : cases) {
    // A fresh capture per case, so the check at the end of the loop sees only this case's line.
    engine::OutputCapture out;
    HttpResponse response;
    response.statusCode = c.status;
    if (c.valid) {
      EXPECT_TRUE(api->checkServerResponse(response));
    } else {
      try {
        api->checkServerResponse(response);
        // Reached only when a failing status did not throw.
        ADD_FAILURE() << c.status << " passed";
      } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Failed to get valid response from server");
      }
    }
    EXPECT_EQ(out.texts(engine::OutputChannel::Print), std::vector<std::string>{c.line});
  }
}

TEST_F(APIBlocTest, AServerErrorFailsTheRequestAndACreatedAnswerPasses) {
  signInOk();
  server->setBehaviour("/forms", answerWith(500, "[]"));
  auto failed = api->getForms();
  ASSERT_TRUE(pumpUntilDone(failed));
  // A 500 fails with the generic message. A 201 falls within 200 to 299, so the same call then
  // passes and hands back the body.
  EXPECT_EQ(failed.errorText(), "Failed to get valid response from server");
  server->setBehaviour("/forms", answerWith(201, "[]"));
  EXPECT_EQ(await(api->getForms()).body, "[]");
}

TEST_F(APIBlocTest, WithoutASessionNothingIsSent) {
  auto f = api->getForms();
  ASSERT_TRUE(pumpUntilDone(f));
  EXPECT_TRUE(f.hasError());
  // Without a session the future fails before anything reaches the server.
  EXPECT_TRUE(server->requests().empty());
}

TEST_F(APIBlocTest, TheAnswersIdTravelsEncodedAndArrivesUnchanged) {
  signInOk();
  server->setBehaviour("/answers", answerWith(200, "{}"));
  // Unencoded, the '&' would start a new query pair and the server would read only "id with
  // blank".
  await(api->getSubmittedFormAnswers("id with blank&amp"));
  ASSERT_EQ(server->requests().size(), 1u);
  EXPECT_EQ(server->requests()[0].queryValue("submitted_form_id"), "id with blank&amp");
}

TEST_F(APIBlocTest, SitesAreWrittenToTheDebugAndTheDeveloperLog) {
  signInOk();
  engine::OutputCapture out;
  auto body = await(api->getSites()).body;
  EXPECT_TRUE(out.contains("GetSites - API CALL:: "));
  // The Developer channel receives the response body exactly once, unchanged.
  EXPECT_EQ(out.texts(engine::OutputChannel::Developer), std::vector<std::string>{body});
}

TEST_F(APIBlocTest, AnInvalidTokenIsReportedOnTheAuthStream) {
  std::vector<bool> events;
  auto sub = api->authStream().listen([&](const bool& v) { events.push_back(v); });
  // A 401 whose error name is invalid_token both fails the request and pushes false on the auth
  // stream.
  server->setBehaviour("/users/login", answerWith(401, R"({"error": {"name": "invalid_token"}})"));
  auto f = api->signInAPI("a@b.c", "pw");
  ASSERT_TRUE(pumpUntilDone(f));
  EXPECT_EQ(f.errorText(), "Failed to get valid response from server");
  EXPECT_EQ(events, std::vector<bool>{false});

  // An expired session on the submit reports the same way.
  server->clearBehaviours();
  signInOk();
  server->revokeTokens();
  auto submit = api->submitFormReturnSubmissionId(payload());
  ASSERT_TRUE(pumpUntilDone(submit));
  // A submit that meets a revoked token fails with failed_submission and still pushes a second
  // false.
  EXPECT_EQ(submit.errorText(), "failed_submission");
  EXPECT_EQ(events, (std::vector<bool>{false, false}));

  // Another error name, or a body that is not an object, adds nothing.
  HttpResponse other;
  other.body = R"({"error": {"name": "invalid_credentials"}})";
  // A different error name pushes nothing; a body that is not JSON makes the check throw.
  api->checkForInvalidAuthToken(other);
  other.body = "<html></html>";
  EXPECT_THROW(api->checkForInvalidAuthToken(other), std::exception);
  // Lets any queued stream event arrive before the events are counted.
  settle();
  EXPECT_EQ(events.size(), 2u);
  sub.cancel();
}

TEST_F(APIBlocTest, ASubmitHandsBackTheServersAnswer) {
  signInOk();
  engine::OutputCapture out;
  auto response = await(api->submitFormReturnSubmissionId(payload()));
  auto id = engine::Json::parse(response.body).at("submitted_form_id").get<std::string>();
  ASSERT_EQ(server->submissions().size(), 1u);
  // The server stored exactly the payload sent.
  EXPECT_EQ(server->submissions()[0].payload, payload());
  EXPECT_TRUE(
      out.contains("Submit Form Api: {form_id: fire_door_inspection, answers: {q-1: {value: ok, attachments: []}}"));
  EXPECT_TRUE(out.contains("Submit Form Api: " + response.body));
  EXPECT_FALSE(id.empty());
}

TEST_F(APIBlocTest, EveryFailedSubmitEndsInFailedSubmission) {
  signInOk();
  struct Case {
    int status;
    const char* body;
    const char* logged;
  };
  // Non-2xx statuses, a non-JSON 200 and a 200 carrying an error object all end as
  // failed_submission, each logging its own cause. The 201 case, with no cause, must succeed.
  const Case cases[] = {
      {500, R"({"ok": true})", "Failed to get valid response from server"},
      {400, R"({"ok": true})", "Failed to get valid response from server"},
      {200, "<html>maintenance</html>", "FormatException"},
      {200, R"({"error": {"name": "unknown_form"}})", "failed_submission"},
      {201, R"({"submitted_form_id": "s-9"})", nullptr},
  };
  for (const auto& c : cases) {
    server->setBehaviour("/submit", answerWith(c.status, c.body));
    engine::OutputCapture out;
    auto f = api->submitFormReturnSubmissionId(payload());
    ASSERT_TRUE(pumpUntilDone(f));
    if (!c.logged) {
      EXPECT_TRUE(f.hasValue()) << c.status << " " << f.errorText();
      continue;
    }
    EXPECT_EQ(f.errorText(), "failed_submission") << c.body;
    // The cause is logged after ":: ", alongside a "Submit Form :: " line.
    EXPECT_TRUE(out.contains(std::string(":: ") + c.logged)) << out.all();
    EXPECT_TRUE(out.contains("Submit Form :: ")) << out.all();
  }
}

TEST_F(APIBlocTest, ASubmitThatIsNotAnsweredWithin30SecondsFails) {
  signInOk();
  server->setBehaviour("/submit", answerLate(10000));
  engine::OutputCapture out;
  auto f = api->submitFormReturnSubmissionId(payload());
  // The request is really on its way and the server holds its answer back.
  ASSERT_TRUE(pumpUntil([&] { return server->requests().size() == 1; }));
  advance(std::chrono::seconds(29));
  EXPECT_FALSE(f.isCompleted());
  // 29 plus 2 seconds passes the 30-second limit; runUntilIdle then lets the timeout complete the
  // future.
  advance(std::chrono::seconds(2));
  loop->runUntilIdle();
  ASSERT_TRUE(f.isCompleted());
  EXPECT_EQ(f.errorText(), "failed_submission");
  EXPECT_TRUE(out.contains("TimeoutException")) << out.all();
  // The request itself went on; once the server lets go, its late outcome is dropped quietly.
  const auto before = out.texts().size();
  // Stopping the server ends the held request. The unchanged line count shows that its late
  // outcome prints nothing.
  server->stop();
  settle();
  EXPECT_EQ(out.texts().size(), before) << out.all();
}

TEST_F(APIBlocTest, TheUploadSendsItsQueryAndOneStreamedFilePart) {
  signInOk();
  auto id = submittedFormId();
  // 70000 bytes, so the part sizes below check that the whole file arrived.
  const std::string bytes(70000, '\x5a');
  auto file = writeFile("door closer.png", bytes);
  struct Case {
    std::optional<std::string> defectId, signatureId;
    const char* expectedKey;
    const char* expectedValue;
  };
  // A non-empty defect id wins over the signature id. An empty or absent defect id falls back to
  // the signature id, and when both are empty or absent no fourth pair is sent.
  const Case cases[] = {
      {"d-1", "s-1", "defect_id", "d-1"},
      {"", "s-1", "signature_id", "s-1"},
      {std::nullopt, "s-2", "signature_id", "s-2"},
      {"", "", nullptr, nullptr},
      {std::nullopt, std::nullopt, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    server->clearLog();
    EXPECT_TRUE(await(api->uploadImageAPI(file.string(), id, "q-7", c.defectId, c.signatureId)));
    auto log = server->requests();
    ASSERT_EQ(log.size(), 1u);
    const auto& r = log[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/upload");
    // The query pairs must arrive in this order, with any optional pair last.
    devserver::Pairs expected = {{"image", "true"}, {"submitted_form_id", id}, {"question_id", "q-7"}};
    if (c.expectedKey) expected.emplace_back(c.expectedKey, c.expectedValue);
    EXPECT_EQ(r.query, expected);
    ASSERT_EQ(r.parts.size(), 1u);
    EXPECT_EQ(r.parts[0].name, "photo_upload");
    // The filename keeps its blank as written.
    EXPECT_EQ(r.parts[0].filename, "door closer.png");
    EXPECT_EQ(r.parts[0].contentType, "application/octet-stream");
    EXPECT_EQ(r.parts[0].size, bytes.size());
  }
  // The server stored the last upload at full size.
  EXPECT_EQ(server->uploads().back().size, bytes.size());
}

TEST_F(APIBlocTest, AnUploadThatFailsCompletesWithFalse) {
  signInOk();
  auto id = submittedFormId();
  {
    engine::OutputCapture out;
    // A missing file fails before any request is sent, and the log names the file.
    EXPECT_FALSE(await(api->uploadImageAPI((dataDir() / "gone.png").string(), id, "q-1", std::nullopt, std::nullopt)));
    EXPECT_TRUE(out.contains("gone.png"));
    EXPECT_TRUE(out.contains("image upload error:: "));
    EXPECT_TRUE(server->requests().empty());
  }
  {
    server->setBehaviour("/upload", statusOnly(500));
    engine::OutputCapture out;
    // A 500 answer logs its status without the "image upload error" prefix.
    EXPECT_FALSE(await(api->uploadImageAPI(writeFile("p.png", "png").string(), id, "q-1", std::nullopt, std::nullopt)));
    EXPECT_TRUE(out.contains("500"));
    EXPECT_FALSE(out.contains("image upload error"));
  }
  {
    // Closing open connections first means the upload must open a new one, which the stopped
    // server refuses.
    transport->closeConnections();
    server->stop();  // nobody answers: the connection is refused
    engine::OutputCapture out;
    EXPECT_FALSE(await(api->uploadImageAPI(writeFile("p.png", "png").string(), id, "q-1", std::nullopt, std::nullopt)));
    EXPECT_TRUE(out.contains("ClientException"));
    EXPECT_TRUE(out.contains("image upload error:: "));
  }
}

}  // namespace
