#pragma once
#include <filesystem>

#include "engine/channels/plugin_registry.h"

namespace plugins {

// The protected credential store (see CredentialFile) in the data directory `dataDir` (the run's,
// engine::Settings::dataDir).
void registerSecureStoragePlugin(engine::PluginRegistrar& registrar, std::filesystem::path dataDir);

}  // namespace plugins
