#pragma once
#include <filesystem>

#include "engine/channels/plugin_registry.h"

namespace plugins {

// The core of the analytics and push services. It reads its settings file from the bundle
// (assets/firebase_app.json beside the executable unless another file is given) and fails
// with a clear error when the file is missing or unreadable.
void registerFirebaseCorePlugin(engine::PluginRegistrar& registrar, std::filesystem::path settingsFile = {});

}  // namespace plugins
