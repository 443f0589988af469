#pragma once
#include <optional>

#include "engine/shell/app_delegate.h"

namespace host {

// The host's application delegate: registers the native plugins, then hands over to the engine.
class AppDelegate : public engine::shell::EngineAppDelegate {
 public:
  explicit AppDelegate(engine::BinaryMessenger& messenger) : EngineAppDelegate(messenger) {}
  ~AppDelegate() override = default;

  bool applicationDidFinishLaunchingWithOptions(engine::shell::Application& application,
                                                const std::optional<engine::Json>& launchOptions) override;
};

// Registers every plugin with the registry, each under its own name, in the fixed order.
// Each plugin takes its part of the run's settings: the data directory, the forced link, the
// pickers' scripted files and the forced position.
void registerPlugins(engine::PluginRegistry& registry, const engine::Settings& settings);

}  // namespace host
