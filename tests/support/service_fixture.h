#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/BLoCs/app_bloc.h"
#include "engine/channels/plugin_registry.h"
#include "engine/runtime/future.h"
#include "engine/runtime/log.h"
#include "engine/runtime/settings.h"
#include "tests/support/loop_fixture.h"
#include "tests/support/platform_fakes.h"
#include "tests/support/recording_analytics.h"
#include "tools/dev_server/dev_server.h"

namespace testing_support {

// A user of the dev server's fixture.
struct FixtureUser {
  std::string email, password, userId;
};
FixtureUser fixtureUser(int index = 0);

// Ways for the dev server to answer one path.
devserver::Behaviour answerWith(int status, std::string body, std::optional<std::string> contentType = std::nullopt);
devserver::Behaviour statusOnly(int status);
devserver::Behaviour answerLate(int delayMs);
devserver::Behaviour dropConnection();

// The bundle's assets: build/bundle/assets, beside the folder of the test programs.
std::filesystem::path bundleAssets();

// A fresh data directory that is removed afterwards.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// For tests that run the app's services for real: a temporary data directory, the real
// preference, credential, push and core plugins on it (analytics recorded), the dev server over
// HTTPS on 127.0.0.1 (trusted through the test's own transport, which names its CA file) and the
// bundle's assets (the test's own asset bundle).
class ServiceTest : public LoopTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs the loop, waiting for real I/O, until the future completes (bounded by the hang limit);
  // the test fails when it does not.
  template <class T>
  bool pumpUntilDone(const engine::Future<T>& f) {
    return pumpUntil([&] { return f.isCompleted(); });
  }
  // The value is copied out: the future may be a temporary.
  template <class T>
  auto await(const engine::Future<T>& f) {
    EXPECT_TRUE(pumpUntilDone(f)) << "the operation did not complete";
    return f.get();
  }
  bool pumpUntil(const std::function<bool()>& done);
  // Lets real I/O in flight arrive for a short while (for checks that something did not happen).
  void settle();

  // Creates the container on the dev server (kept until the test ends, so answers that arrive
  // late never reach a destroyed service).
  app::AppBloc& startApp();
  // Signs in with a fixture user through the container's sign-in service.
  bool signIn(app::AppBloc& container, const FixtureUser& user = fixtureUser());
  // A sign-in loads the forms, the sites and the submitted forms from the server; this waits
  // until they are in, so a test sees only the requests of its own steps.
  void waitForSignInLoads(app::AppBloc& container);
  // Puts a finished fire-door form (its door location answered, no images) in the container's
  // queue, as a submit made offline leaves it.
  void queueFireDoorForm(app::AppBloc& container, const std::string& doorLocation, const std::string& submitTime);

  std::filesystem::path dataDir() const { return dataDir_->path(); }
  // What the test's container is handed: its transport, asset bundle and resolver.
  app::RunServices services() const { return {transport, assets, resolver, settings.probeHost}; }
  packages::http::Client http() const { return packages::http::Client(transport); }
  // Set before SetUp: the app's own plugins, registered as the host program does (the pickers,
  // link and position then follow `settings`), instead of the recorded and faked ones.
  bool hostPlugins = false;
  // The run's settings, as the host would read them: a test sets what it needs before SetUp (or
  // before it registers the plugins again); SetUp puts the fixture's data directory in.
  engine::Settings settings;

  // Set before SetUp to change the transport's limits; SetUp adds the dev server's CA file.
  packages::http::TransportOptions httpOptions;
  // Set before startApp: how the container's internet probe looks its host up.
  packages::HostResolver resolver = packages::resolveWithGetaddrinfo;

  std::unique_ptr<TempDir> dataDir_;
  std::unique_ptr<devserver::DevServer> server;
  // The run's transport and asset bundle of this test, made in SetUp.
  std::shared_ptr<packages::http::Transport> transport;
  std::shared_ptr<engine::ui::AssetBundle> assets;
  std::unique_ptr<engine::PluginRegistry> registry;
  std::unique_ptr<RecordingAnalytics> analytics;
  // The link (Wi-Fi unless a test says otherwise) and the pickers, answered from memory.
  std::unique_ptr<FakeConnectivityPlugin> connectivity;
  std::unique_ptr<FakePickerPlugins> pickers;
  std::unique_ptr<app::AppBloc> appBloc;
};

}  // namespace testing_support
