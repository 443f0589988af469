#include "engine/shell/application_main.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "engine/runtime/event_loop.h"
#include "engine/shell/app_library.h"
#include "engine/shell/binding.h"
#include "engine/shell/engine.h"
#include "engine/shell/stop_signals.h"

namespace engine::shell {
namespace {

struct CommandLine {
  EngineOptions options;
  std::vector<std::string> arguments;
  std::string error;
};

CommandLine readCommandLine(int argc, char** argv) {
  CommandLine c;
  for (int i = 0; i < argc; ++i) c.arguments.emplace_back(argv[i]);
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--screenshot" || a == "--after") {
      if (i + 1 >= argc) {
        c.error = std::string(a) + " needs a value";
        return c;
      }
      std::string value = argv[++i];
      if (a == "--screenshot") {
        c.options.screenshot = value;
      } else {
        char* end = nullptr;
        double seconds = std::strtod(value.c_str(), &end);
        if (end == value.c_str() || *end || seconds < 0 || seconds > 3600) {
          c.error = "--after needs a number of seconds, not " + value;
          return c;
        }
        c.options.screenshotAfter = std::chrono::milliseconds(int64_t(seconds * 1000));
      }
    } else {
      c.error = "unknown argument " + std::string(a) + " (usage: Quorvane [--screenshot FILE [--after SECONDS]])";
      return c;
    }
  }
  return c;
}

bool noDisplay(const Settings& settings) { return settings.videoDriver != "offscreen" && !settings.displayNamed; }

}  // namespace

int applicationMain(int argc, char** argv, const DelegateFactory& makeDelegate) {
  CommandLine line = readCommandLine(argc, argv);
  if (!line.error.empty()) {
    std::fprintf(stderr, "%s\n", line.error.c_str());
    return 2;
  }
  // The one reading of the app's settings from the environment; the engine hands them on.
  line.options.settings = Settings::fromEnvironment();
  if (!line.options.screenshot && noDisplay(line.options.settings)) {
    std::fprintf(stderr, "No display to open the window on (DISPLAY and WAYLAND_DISPLAY are not set).\n");
    return 1;
  }
  // Before any thread exists, so that only the watcher receives the stop signals.
  std::atomic<Engine*> running{nullptr};
  StopSignals stopSignals([&running] {
    if (Engine* e = running.load()) e->requestQuit();
  });
  EventLoop loop;
  // The App library loads on a thread of its own while the window and the fonts are made (the
  // thread comes after the signal mask is set, and inherits it).
  std::optional<AppLibraryPreload> preload;
  line.options.windowSystemReady = [&preload] {
    try {
      preload.emplace(appLibraryPath());
    } catch (const std::exception&) {
      // No bundle path, or no thread: the library is loaded when the delegate opens it.
    }
  };
  std::unique_ptr<Engine> engine;
  try {
    engine = std::make_unique<Engine>(loop, line.options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Cannot open the window: %s\n", e.what());
    return 1;
  }
  setCurrentEngine(engine.get());
  running.store(engine.get());
  int status = 0;
  {
    auto delegate = makeDelegate(engine->messenger());
    Application application(line.arguments, *engine);
    if (!delegate->applicationDidFinishLaunchingWithOptions(application, std::nullopt)) {
      status = 1;
    } else {
      // The App's main runs until it has shown its root view (or failed).
      const auto& appMain = delegate->appMain();
      while (appMain && !appMain->isCompleted() && !engine->hasRootView()) {
        loop.runUntilIdle();
        if (appMain->isCompleted() || engine->hasRootView()) break;
        loop.waitForPost(std::chrono::milliseconds(50));
      }
      if (appMain && appMain->hasError()) {
        std::fprintf(stderr, "The app failed to start: %s\n", describeException(appMain->errorPtr()).c_str());
        status = 1;
      } else {
        status = engine->run();
      }
    }
    engine->shutDown();
    setCurrentEngine(nullptr);
    // The plugins go with the delegate: their threads are stopped and joined here.
    delegate.reset();
    loop.runUntilIdle();
  }
  running.store(nullptr);
  engine.reset();
  return status;
}

}  // namespace engine::shell
