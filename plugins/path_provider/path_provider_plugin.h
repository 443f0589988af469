#pragma once
#include "engine/channels/plugin_registry.h"

namespace plugins {

// Application directories on "plugins.vintrel/path_provider": "getTemporaryDirectory" answers the
// process's private (0700) temporary directory, "getApplicationDocumentsDirectory" the data
// directory.
void registerPathProviderPlugin(engine::PluginRegistrar& registrar);

}  // namespace plugins
