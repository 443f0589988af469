#pragma once
#include <filesystem>

#include "engine/channels/plugin_registry.h"

namespace plugins {

// Application directories on "plugins.vintrel/path_provider": "getTemporaryDirectory" answers the
// private (0700) folder of files of unsent forms under the data directory, "getApplicationDocumentsDirectory" the data
// directory. `dataDir` is the run's data directory (engine::Settings::dataDir).
void registerPathProviderPlugin(engine::PluginRegistrar& registrar, std::filesystem::path dataDir);

}  // namespace plugins
