#pragma once
#include <filesystem>

#include "engine/channels/plugin_registry.h"

namespace plugins {

// Push messaging on Linux: permission is always granted, the token is an opaque random text
// made once and kept in the credential store of the data directory `dataDir` (the run's,
// engine::Settings::dataDir), and no message is ever delivered.
void registerFirebaseMessagingPlugin(engine::PluginRegistrar& registrar, std::filesystem::path dataDir);

}  // namespace plugins
