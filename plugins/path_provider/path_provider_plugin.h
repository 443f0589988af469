#pragma once
#include "engine/channels/plugin_registry.h"

namespace plugins {

// Application directories on "plugins.vintrel/path_provider": "getTemporaryDirectory" answers the
// private (0700) folder of files of unsent forms under the data directory, "getApplicationDocumentsDirectory" the data
// directory.
void registerPathProviderPlugin(engine::PluginRegistrar& registrar);

}  // namespace plugins
