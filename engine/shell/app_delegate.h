#pragma once
#include <optional>
#include <string>
#include <vector>

#include "engine/channels/plugin_registry.h"
#include "engine/runtime/future.h"
#include "engine/runtime/json.h"
#include "engine/runtime/settings.h"

namespace engine::shell {

class Engine;

// The running application as the delegate sees it: its arguments and its engine.
class Application {
 public:
  Application(std::vector<std::string> arguments, Engine& engine) : arguments_(std::move(arguments)), engine_(engine) {}
  const std::vector<std::string>& arguments() const { return arguments_; }
  Engine& engine() { return engine_; }
  // The run's settings (see engine::Settings), for the plugins the delegate registers.
  const Settings& settings() const;

 private:
  std::vector<std::string> arguments_;
  Engine& engine_;
};

// The base of the host's application delegate: it is the plugin registry of the run (plugins
// register with the registrar it gives out per plugin name, on the run's messenger) and its launch
// handling opens the App library from the bundle and starts the App's entry routine.
class EngineAppDelegate : public PluginRegistry {
 public:
  explicit EngineAppDelegate(BinaryMessenger& messenger) : PluginRegistry(messenger) {}
  virtual ~EngineAppDelegate();
  EngineAppDelegate(const EngineAppDelegate&) = delete;
  EngineAppDelegate& operator=(const EngineAppDelegate&) = delete;

  // Starts the App; false (with the reason on standard error) when the library cannot be opened
  // or has no entry routine.
  virtual bool applicationDidFinishLaunchingWithOptions(Application& application,
                                                        const std::optional<Json>& launchOptions);

  // The App's `main`, once started; its failure ends the run.
  const std::optional<Future<void>>& appMain() const { return appMain_; }

 private:
  std::optional<Future<void>> appMain_;
};

}  // namespace engine::shell
