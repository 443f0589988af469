#pragma once
#include <filesystem>

#include "engine/channels/plugin_registry.h"

namespace plugins {

// Key-value preferences: one JSON file in the data directory, answered from memory and
// rewritten atomically on every change. `dataDir` is the run's data directory
// (engine::Settings::dataDir).
void registerSharedPreferencesPlugin(engine::PluginRegistrar& registrar, std::filesystem::path dataDir);

}  // namespace plugins
