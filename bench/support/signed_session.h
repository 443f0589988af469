#pragma once
// The set-up that the benchmarks running the real container against the dev server share: a
// temporary home, the server as a child process (its data in home/server, so only the app is
// measured), the app's data directory in home/app trusting the server's certificate, the UI loop,
// the run's messenger, the plugins the run wants and the container signed in as the fixture's first
// user. The targets that include it define DEV_SERVER_EXE, DEV_FIXTURE_DIR and BUNDLE_ASSETS.
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/BLoCs/app_bloc.h"
#include "bench/support/dev_server_child.h"
#include "engine/channels/binary_messenger.h"
#include "engine/channels/plugin_registry.h"
#include "engine/runtime/event_loop.h"
#include "engine/runtime/settings.h"
#include "engine/ui/image.h"
#include "packages/http/http_client.h"

namespace bench_support {

struct Signed {
  std::filesystem::path home;
  Child server;
  std::unique_ptr<engine::EventLoop> loop;
  engine::BinaryMessenger messenger;
  std::unique_ptr<engine::PluginRegistry> registry;
  // The run's transport (trusting the server) and asset bundle, made by signIn.
  std::shared_ptr<packages::http::Transport> transport;
  std::shared_ptr<engine::ui::AssetBundle> assets;
  std::shared_ptr<app::AppBloc> container;
  // The run's settings, as the host would read them: a run sets what it needs before signIn, which
  // puts the app's data directory in.
  engine::Settings settings;
  // The longest a wait sleeps between turns of the loop; work posted from a worker wakes it sooner.
  std::chrono::milliseconds poll{5};

  // Makes the home, "vintrel-<name>-XXXXXX" in the temporary directory. What the run needs there
  // (files to send, a fixture of its own for the server) goes in before signIn.
  explicit Signed(const std::string& name) {
    std::string pattern = (std::filesystem::temp_directory_path() / ("vintrel-" + name + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary directory");
    home = pattern;
  }
  app::RunServices services() const {
    app::RunServices services{transport, assets};
    services.probeHost = settings.probeHost;
    return services;
  }
  Signed(const Signed&) = delete;
  Signed& operator=(const Signed&) = delete;

  // The container and its plugins go first, then the loop, the server and the home.
  ~Signed() {
    container.reset();
    registry.reset();
    transport.reset();
    loop.reset();
    if (server.pid > 0) {
      kill(server.pid, SIGTERM);
      waitpid(server.pid, nullptr, 0);
    }
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
  }

  // Starts the server (on `fixtureDir` when given, else on its own fixture), points the app at it,
  // registers the run's plugins on the messenger, creates the container and signs in; throws when
  // the sign-in is refused. What the sign-in starts without waiting may still be running.
  void signIn(const std::function<void(engine::PluginRegistry&, const engine::Settings&)>& registerPlugins,
              const std::filesystem::path& fixtureDir = {}) {
    server = startServer(DEV_SERVER_EXE, home / "server", fixtureDir);
    settings.dataDir = home / "app";
    settings.caFile = server.caFile;
    transport = std::make_shared<packages::http::Transport>(packages::http::TransportOptions::fromSettings(settings));
    assets = std::make_shared<engine::ui::AssetBundle>(BUNDLE_ASSETS);
    loop = std::make_unique<engine::EventLoop>();
    registry = std::make_unique<engine::PluginRegistry>(messenger);
    registerPlugins(*registry, settings);
    container = std::make_shared<app::AppBloc>(messenger, app::Environment("Bench", server.host), services());
    std::ifstream usersIn(std::filesystem::path(DEV_FIXTURE_DIR) / "users.json");
    const auto users = engine::Json::parse(usersIn);
    if (!wait(container->loginBloc->signIn(users[0]["email"], users[0]["password"])))
      throw std::runtime_error("sign-in failed");
  }

  // Runs the loop until the future completes; its value, or its failure rethrown.
  template <class T>
  T wait(engine::Future<T> f) {
    while (!f.isCompleted()) {
      loop->runUntilIdle();
      if (!f.isCompleted()) loop->waitForPost(poll);
    }
    return f.get();
  }

  // Runs the loop, and what real I/O brings, for a while.
  void settleFor(std::chrono::milliseconds d) {
    const auto end = std::chrono::steady_clock::now() + d;
    while (std::chrono::steady_clock::now() < end) {
      loop->runUntilIdle();
      loop->waitForPost(std::chrono::milliseconds(5));
    }
  }
};

}  // namespace bench_support
