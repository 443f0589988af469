/*
 * Tests the app container's login service against the dev server. It covers sign-in success and
 * failure, restoring stored state at start-up, a restore overtaken by a sign-in, sign-out, strict
 * reading of session records, and keeping secrets out of output and ordinary files. Every test
 * starts the app through `start`, which subscribes to the login status stream and records each
 * published status in order, so tests compare exact status sequences. Stored state is seeded
 * through the secure storage and shared preferences packages over the fixture's messenger. The
 * stored session is read back straight from the credential file in the data directory.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "app/BLoCs/app_bloc.h"
#include "packages/secure_storage/secure_storage.h"
#include "packages/shared_preferences/shared_preferences.h"
#include "plugins/secure_storage/credential_file.h"
#include "tests/support/service_fixture.h"

namespace {

namespace fs = std::filesystem;
using app::SessionData;
using app::Status;
using testing_support::answerWith;

// A complete eight-key session record. Tests derive variants from it by appending a key or nulling
// the token, and the strict reader must turn it back into the same map.
const char* const kSessionJson =
    R"({"user_id":"usr-1001","token":"tok-restored","first_name":"Jordan","last_name":"Lee","expires":"2030-01-01T00:00:00Z","organisation":{"name":"Harbour"},"account_name":"Harbour Building Compliance","role":"inspector"})";

class LoginBlocTest : public testing_support::ServiceTest {
 protected:
  // Subscribes right after the app starts, so the statuses of any restore or sign-in that follows
  // are captured. The returned reference is the container the fixture owns.
  app::AppBloc& start() {
    auto& container = startApp();
    sub = container.loginBloc->statusStream().listen([this](const Status& s) { statuses.push_back(s); });
    return container;
  }
  // Cancels the status subscription before the base teardown, so no callback writes into
  // `statuses` while the app shuts down. The restore test also calls this directly between its
  // cases.
  void TearDown() override {
    sub.cancel();
    ServiceTest::TearDown();
  }
  // Writes through the secure storage package, so start-up reads the session by the same route the
  // app itself uses.
  void storeSession(const std::string& json) {
    await(packages::SecureStorage(messenger).write("VINTREL@SESSION", json));
  }
  // Stores a list "item0", "item1", … with `items` entries. The restore test expects fields taken
  // by position, up to index 8, so 9 entries restore a profile and 8 do not.
  void storeProfile(int items) {
    std::vector<std::string> list;
    for (int i = 0; i < items; ++i) list.push_back("item" + std::to_string(i));
    auto prefs = await(packages::SharedPreferences::getInstance(messenger));
    await(prefs->setStringList("@LOGINDATA", list));
  }
  // Reads the credential file directly rather than through the app. An empty optional means
  // nothing is stored under the session key.
  std::optional<std::string> storedSession() { return plugins::CredentialFile(dataDir()).read("VINTREL@SESSION"); }

  std::vector<Status> statuses;
  engine::StreamSubscription sub;
  // Containers moved out of the fixture between restore cases and kept alive until the test ends.
  std::vector<std::unique_ptr<app::AppBloc>> retired;
};

// A successful sign-in publishes Authenticating then Authenticated and keeps the session in
// memory. It writes the same record to the credential store, prints the login log line, and makes
// exactly two analytics calls in order.
TEST_F(LoginBlocTest, ASuccessfulSignInStoresTheSessionAndReportsTheLogin) {
  auto& container = start();
  auto user = testing_support::fixtureUser();
  engine::OutputCapture out;
  EXPECT_TRUE(signIn(container, user));
  settle();
  EXPECT_EQ(statuses, (std::vector<Status>{Status::Authenticating, Status::Authenticated}));
  const auto& session = container.loginBloc->getSessionDetails();
  ASSERT_TRUE(session);
  EXPECT_EQ(session->userId(), user.userId);
  EXPECT_EQ(session->firstName(), "Jordan");
  ASSERT_TRUE(storedSession());
  // The stored JSON, read through the strict reader, must give the same map as the in-memory
  // session.
  EXPECT_EQ(SessionData::fromJson(engine::Json::parse(*storedSession())).toMap(), session->toMap());
  EXPECT_TRUE(out.contains("logLoging:: "));

  auto calls = analytics->calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].method, "setUserId");
  // The analytics user id is the user's email, not the session's user id.
  EXPECT_EQ(calls[0].arguments["userId"], user.email);
  EXPECT_EQ(calls[1].method, "logEvent");
  EXPECT_EQ(calls[1].arguments, engine::Json({{"name", "login"}, {"parameters", {{"method", "email"}}}}));
}

// Each case spoils the login answer in a different way. Every one must return false, publish only
// Authenticating, and leave no session in memory or in the store. No case may reach analytics.
TEST_F(LoginBlocTest, EveryFailedSignInAnswersFalseAndStoresNothing) {
  const std::string session = std::string(kSessionJson);
  // Inserts a ninth key before the record's closing brace.
  const std::string ninthKey = session.substr(0, session.size() - 1) + R"(,"extra":1})";
  // Has the record's other keys but no "role", and null for the two nullable fields.
  const std::string noRole =
      R"({"user_id":"u","token":"t","first_name":"a","last_name":"b","expires":null,"organisation":null,"account_name":"c"})";
  struct Case {
    const char* name;
    std::optional<devserver::Behaviour> behaviour;
    std::string password;
  };
  // An empty password means the fixture user's correct one. The first case sets no behaviour, so
  // the real server refuses the wrong password with its own error answer.
  const Case cases[] = {
      {"wrong password: the server's error answer", std::nullopt, "not-the-password"},
      {"error object with a 200", answerWith(200, R"({"error": {"name": "locked"}})"), ""},
      {"a ninth key", answerWith(200, ninthKey), ""},
      {"no role", answerWith(200, noRole), ""},
      {"not JSON", answerWith(200, "<html>login</html>", "text/html"), ""},
      {"no response", testing_support::dropConnection(), ""},
  };
  auto& container = start();
  auto user = testing_support::fixtureUser();
  for (const auto& c : cases) {
    // Clears the previous case's answer so it cannot leak into this one.
    server->clearBehaviours();
    if (c.behaviour) server->setBehaviour("/users/login", *c.behaviour);
    // Emptied per case so each comparison sees only this case's sign-in.
    statuses.clear();
    EXPECT_FALSE(await(container.loginBloc->signIn(user.email, c.password.empty() ? user.password : c.password)))
        << c.name;
    settle();
    EXPECT_EQ(statuses, std::vector<Status>{Status::Authenticating}) << c.name;
    EXPECT_FALSE(container.loginBloc->getSessionDetails()) << c.name;
    EXPECT_FALSE(storedSession()) << c.name;
  }
  EXPECT_TRUE(analytics->calls().empty());
}

// Each case starts a new app from a given stored session and profile. It checks the published
// statuses, what was restored, whether the session counts as ended, and that the stored entry is
// left exactly as it was.
TEST_F(LoginBlocTest, StartUpRestoresWhatIsStored) {
  struct Case {
    const char* name;
    const char* session;
    int profileItems;  // 0: no profile
    std::vector<Status> statuses;
    bool sessionRestored;
    bool profileRestored;
    bool ended = false;  // kept without its token after the server ended it
  };
  // The full record plus one extra key: it must be neither restored nor rewritten.
  const std::string badSession =
      std::string(kSessionJson).substr(0, std::string(kSessionJson).size() - 1) + R"(,"x":1})";
  // The same record with the token value replaced by JSON null, standing for a session the server
  // ended.
  std::string endedSession = kSessionJson;
  endedSession.replace(endedSession.find(R"("tok-restored")"), std::string(R"("tok-restored")").size(), "null");
  // "a session and a short profile" publishes Authenticated and then LoggedOut, because 8 items
  // are not a profile. "a profile alone" publishes a single Authenticated without restoring any
  // session.
  const Case cases[] = {
      {"nothing stored", nullptr, 0, {}, false, false},
      {"a session", kSessionJson, 0, {Status::Authenticated}, true, false},
      {"a session and a profile", kSessionJson, 9, {Status::Authenticated, Status::Authenticated}, true, true},
      {"a session and a short profile", kSessionJson, 8, {Status::Authenticated, Status::LoggedOut}, true, false},
      {"a profile alone", nullptr, 9, {Status::Authenticated}, false, true},
      {"a session with an extra key", badSession.c_str(), 0, {}, false, false},
      {"a session the server ended", endedSession.c_str(), 0, {}, true, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Runs the fixture's teardown and setup again, so each case gets a new fixture before its
    // stores are seeded.
    TearDown();
    SetUp();
    if (c.session) storeSession(c.session);
    if (c.profileItems) storeProfile(c.profileItems);
    statuses.clear();
    auto& container = start();
    settle();
    EXPECT_EQ(statuses, c.statuses);
    EXPECT_EQ(container.loginBloc->getSessionDetails().has_value(), c.sessionRestored);
    if (c.sessionRestored) {
      // An ended session is kept for its user's name, and asks for a sign-in.
      EXPECT_EQ(container.loginBloc->getSessionDetails()->token(),
                c.ended ? std::nullopt : std::optional<std::string>("tok-restored"));
      EXPECT_EQ(container.loginBloc->getSessionDetails()->userId(), "usr-1001");
    }
    EXPECT_EQ(container.loginBloc->hasEndedSession(), c.ended);
    EXPECT_EQ(container.loginBloc->userDetails().has_value(), c.profileRestored);
    if (c.profileRestored) {
      // Profile fields come from list positions: index 3 is the first name, 4 the last name and 8
      // the account name.
      EXPECT_EQ(container.loginBloc->userDetails()->firstName, "item3");
      EXPECT_EQ(container.loginBloc->userDetails()->lastName, "item4");
      EXPECT_EQ(container.loginBloc->userDetails()->accountName, "item8");
    }
    if (c.session) {
      EXPECT_EQ(storedSession(), c.session);  // a refused entry stays as it is
    }
    // Cancelled before the container moves out; the next TearDown cancels it again, which must be
    // harmless.
    sub.cancel();
    // Its status handling may still be waiting on the database: it stays alive to the end.
    retired.push_back(std::move(appBloc));
  }
}

// A sign-in that finishes while the restore still waits on the stores wins. Only Authenticating
// and Authenticated are published, the status stays Authenticated, and the session's token is not
// the stored one.
TEST_F(LoginBlocTest, ARestoreOvertakenByASignInPublishesAndReplacesNothing) {
  // What is stored would publish "authenticated" and then "logged out" (a short profile).
  storeSession(kSessionJson);
  storeProfile(8);
  auto& container = start();  // the restore starts and waits for the stores
  ASSERT_TRUE(signIn(container));
  settle();
  EXPECT_EQ(statuses, (std::vector<Status>{Status::Authenticating, Status::Authenticated}));
  EXPECT_EQ(container.loginBloc->getStatus(), Status::Authenticated);
  ASSERT_TRUE(container.loginBloc->getSessionDetails());
  // The restore's token would be "tok-restored"; a different token shows the restore replaced
  // nothing.
  EXPECT_NE(container.loginBloc->getSessionDetails()->token(), "tok-restored");
}

// Sign-out publishes only LoggedOut and leaves a session whose every field is null, equal to a
// default SessionData. It removes every preference key and the stored session.
TEST_F(LoginBlocTest, SignOutClearsThePreferencesAndTheSession) {
  auto& container = start();
  ASSERT_TRUE(signIn(container));
  auto prefs = await(packages::SharedPreferences::getInstance(messenger));
  // A key the sign-in did not write, so the check below shows all preferences are removed.
  await(prefs->setString("@forms", "[]"));
  statuses.clear();
  EXPECT_TRUE(await(container.loginBloc->signOut()));
  settle();
  EXPECT_EQ(statuses, std::vector<Status>{Status::LoggedOut});
  const auto& session = container.loginBloc->getSessionDetails();
  ASSERT_TRUE(session);
  EXPECT_EQ(session->toMap(), SessionData().toMap());
  const auto map = session->toMap();
  // Checks each field for null individually, naming the key on failure.
  for (const auto& [key, value] : map.items()) EXPECT_TRUE(value.is_null()) << key;
  EXPECT_TRUE(await(packages::SharedPreferences::getInstance(messenger))->getKeys().empty());
  EXPECT_FALSE(storedSession());
}

// Round-trips the full record and one with null "expires" and "organisation". A number for the
// token and a string for the organisation object both throw. A missing key throws with a message
// naming that key.
TEST_F(LoginBlocTest, SessionRecordsReadStrictlyAndGiveBackTheSameMap) {
  auto json = engine::Json::parse(kSessionJson);
  EXPECT_EQ(SessionData::fromJson(json).toMap(), json);
  auto nulls = json;
  nulls["expires"] = nullptr;
  nulls["organisation"] = nullptr;
  EXPECT_EQ(SessionData::fromJson(nulls).toMap(), nulls);
  auto wrongType = json;
  wrongType["token"] = 12;
  EXPECT_THROW(SessionData::fromJson(wrongType), std::exception);
  auto notObject = json;
  notObject["organisation"] = "Harbour";
  EXPECT_THROW(SessionData::fromJson(notObject), std::exception);
  auto missing = json;
  missing.erase("role");
  try {
    SessionData::fromJson(missing);
    FAIL();
  } catch (const std::exception& e) {
    // The exact text of the missing-key error.
    EXPECT_STREQ(e.what(), "Missing Json Key - The Data Json does not contain the key role");
  }
}

// The password, the session token and the push token appear in no output and in no file but
// the credential store, over a whole run of sign-in, requests, submit, upload and sign-out.
TEST_F(LoginBlocTest, SecretsNeverReachTheOutputOrOrdinaryFiles) {
  // Created before the app starts, so every print of the whole run is collected.
  engine::OutputCapture out;
  auto& container = start();
  auto user = testing_support::fixtureUser();
  // Waits until the push service has produced a token, so that token can be searched for as a
  // secret too.
  ASSERT_TRUE(pumpUntil([&] { return !container.firebaseBloc->getToken().empty(); }));
  const std::string pushToken = container.firebaseBloc->getToken();
  ASSERT_TRUE(signIn(container, user));
  const std::string token = *container.loginBloc->getSessionDetails()->token();
  auto* api = container.apiBloc.get();
  await(api->getForms());
  await(api->getSites());
  await(api->getSubmittedForms());
  engine::Json payload = {{"form_id", "fire_door_inspection"},
                          {"answers", engine::Json::object()},
                          {"submit_time", "2026-05-04T10:11:12.000"},
                          {"latitude", nullptr},
                          {"longitude", nullptr}};
  auto submitted = await(api->submitFormReturnSubmissionId(payload));
  auto id = engine::Json::parse(submitted.body).at("submitted_form_id").get<std::string>();
  await(api->getSubmittedFormAnswers(id));
  auto photo = dataDir() / "photo.jpg";
  std::ofstream(photo) << "jpeg";
  EXPECT_TRUE(await(api->uploadImageAPI(photo.string(), id, "q", std::nullopt, std::nullopt)));
  // Failures print their errors too.
  server->setBehaviour("/forms", answerWith(500, "{}"));
  EXPECT_TRUE(pumpUntilDone(api->getForms()));
  EXPECT_FALSE(await(container.loginBloc->signIn(user.email, user.password + "-wrong")));
  server->clearBehaviours();
  // A second sign-in yields a second session token, which is searched for separately.
  ASSERT_TRUE(signIn(container, user));
  const std::string secondToken = *container.loginBloc->getSessionDetails()->token();
  EXPECT_TRUE(await(container.loginBloc->signOut()));
  settle();

  const std::string all = out.all();
  // A non-empty capture shows output was recorded, so the searches below are meaningful.
  EXPECT_FALSE(all.empty());
  for (const std::string& secret : {user.password, token, secondToken, pushToken}) {
    EXPECT_EQ(all.find(secret), std::string::npos) << "a secret reached the output";
    // Reads every regular file under the data directory, except the credential file, as bytes and
    // searches it for each secret.
    for (const auto& entry : fs::recursive_directory_iterator(dataDir())) {
      if (!entry.is_regular_file() || entry.path() == plugins::CredentialFile(dataDir()).path()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::string text((std::istreambuf_iterator<char>(in)), {});
      EXPECT_EQ(text.find(secret), std::string::npos) << entry.path();
    }
  }
}

}  // namespace
