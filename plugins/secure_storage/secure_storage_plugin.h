#pragma once
#include "engine/channels/plugin_registry.h"

namespace plugins {

// The protected credential store (see CredentialFile).
void registerSecureStoragePlugin(engine::PluginRegistrar& registrar);

}  // namespace plugins
