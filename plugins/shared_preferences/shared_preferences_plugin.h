#pragma once
#include "engine/channels/plugin_registry.h"

namespace plugins {

// Key-value preferences: one JSON file in the data directory, answered from memory and
// rewritten atomically on every change.
void registerSharedPreferencesPlugin(engine::PluginRegistrar& registrar);

}  // namespace plugins
