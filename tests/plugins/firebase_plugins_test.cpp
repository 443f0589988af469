/*
 * Exercises the Firebase core, analytics and messaging plugins, registered on one registry, each
 * keeping its files in a per-test temporary directory. Calls go through the client packages over
 * the messenger, and run drains the loop until it is idle and expects the future to have settled.
 * Core reads a JSON settings file, analytics appends one JSON line per call, and messaging keeps
 * its token only in the credential file.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "engine/channels/binary_messenger.h"
#include "packages/firebase_analytics/firebase_analytics.h"
#include "packages/firebase_core/firebase_core.h"
#include "packages/firebase_messaging/firebase_messaging.h"
#include "plugins/firebase_analytics/firebase_analytics_plugin.h"
#include "plugins/firebase_core/firebase_core_plugin.h"
#include "plugins/firebase_messaging/firebase_messaging_plugin.h"
#include "plugins/secure_storage/credential_file.h"
#include "tests/support/loop_fixture.h"
#include "tests/support/service_fixture.h"

namespace {

namespace fs = std::filesystem;

class FirebasePluginsTest : public testing_support::LoopTest {
 protected:
  template <class T>
  engine::Future<T> run(engine::Future<T> f) {
    // runUntilIdle is used rather than a timed pump: each reply must already be posted by the time
    // the loop has no work left, or the isCompleted check fails.
    loop->runUntilIdle();
    EXPECT_TRUE(f.isCompleted());
    return f;
  }
  testing_support::TempDir dir;
  engine::PluginRegistry registry{messenger};
};

TEST_F(FirebasePluginsTest, CoreReadsItsSettingsFileAndFailsClearlyWithout) {
  auto settings = dir.path() / "firebase_app.json";
  plugins::registerFirebaseCorePlugin(registry.registrarForPlugin("firebase_core"), settings);
  // The settings file does not exist yet, so the first initialize fails with the file's full path
  // in its text.
  auto missing = run(packages::Firebase::initializeApp(messenger));
  ASSERT_TRUE(missing.hasError());
  EXPECT_NE(missing.errorText().find("settings file is missing: " + settings.string()), std::string::npos)
      << missing.errorText();

  std::ofstream(settings) << R"({"project_id": "p-1", "app_id": "a-1"})";
  // Once the file is written, the same plugin reads it on the next call. The app gets the default
  // name, and the file's keys become its options.
  auto app = run(packages::Firebase::initializeApp(messenger)).get();
  EXPECT_EQ(app.name, "[DEFAULT]");
  EXPECT_EQ(app.options["project_id"], "p-1");
}

TEST_F(FirebasePluginsTest, TheBundledSettingsFileIsAccepted) {
  // The bundled file is found relative to the test binary: the parent of the binary's directory
  // holds bundle/assets.
  auto exe = fs::read_symlink("/proc/self/exe");
  plugins::registerFirebaseCorePlugin(registry.registrarForPlugin("firebase_core"),
                                      exe.parent_path().parent_path() / "bundle" / "assets" / "firebase_app.json");
  EXPECT_TRUE(run(packages::Firebase::initializeApp(messenger)).hasValue());
}

TEST_F(FirebasePluginsTest, AnalyticsAppendsEachCallAsAJsonLine) {
  plugins::registerFirebaseAnalyticsPlugin(registry.registrarForPlugin("firebase_analytics"), dir.path());
  packages::FirebaseAnalytics analytics(messenger);
  run(analytics.logEvent("form_started_event", {{"formId", "f-1"}})).get();
  run(analytics.setUserId("inspector@example.com")).get();
  run(analytics.setCurrentScreen("forms")).get();
  run(analytics.logLogin("email")).get();

  std::ifstream in(plugins::analyticsLogFile(dir.path()));
  std::vector<engine::Json> lines;
  // The log has one JSON object per line, in call order. Each kind of call writes its own key:
  // event with parameters, user_id, or screen_name.
  for (std::string line; std::getline(in, line);) lines.push_back(engine::Json::parse(line));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0]["event"], "form_started_event");
  EXPECT_EQ(lines[0]["parameters"], engine::Json({{"formId", "f-1"}}));
  EXPECT_EQ(lines[1]["user_id"], "inspector@example.com");
  EXPECT_EQ(lines[2]["screen_name"], "forms");
  // logLogin is stored as a "login" event, with the method placed in its parameters.
  EXPECT_EQ(lines[3]["event"], "login");
  EXPECT_EQ(lines[3]["parameters"], engine::Json({{"method", "email"}}));
}

TEST_F(FirebasePluginsTest, MessagingGrantsPermissionAndKeepsOneTokenInTheCredentialStore) {
  plugins::registerFirebaseMessagingPlugin(registry.registrarForPlugin("firebase_messaging"), dir.path());
  packages::FirebaseMessaging messaging(messenger);
  EXPECT_EQ(run(messaging.requestPermission()).get().authorizationStatus, "authorized");
  auto token = run(messaging.getToken()).get();
  ASSERT_TRUE(token);
  EXPECT_GE(token->size(), 32u);
  // A second getToken returns the stored token instead of making a new one.
  EXPECT_EQ(run(messaging.getToken()).get(), token);
  const plugins::CredentialFile credentials(dir.path());
  EXPECT_EQ(credentials.read("VINTREL@PUSH_TOKEN"), token);
  // Nowhere else in the data directory.
  for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
    if (!entry.is_regular_file() || entry.path() == credentials.path()) continue;
    std::ifstream in(entry.path());
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text.find(*token), std::string::npos) << entry.path();
  }
  bool received = false;
  auto sub = messaging.onMessage().listen([&](const packages::RemoteMessage&) { received = true; });
  // Draining the loop after listening must deliver no message to the listener.
  loop->runUntilIdle();
  EXPECT_FALSE(received);
  sub.cancel();
}

}  // namespace
