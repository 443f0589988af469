#pragma once
#include <filesystem>

#include "engine/channels/plugin_registry.h"

namespace plugins {

// Camera: "availableCameras" on "plugins.vintrel/camera" lists the machine's video capture
// devices as [{"name", "path", "driver"}]. Nothing in the app calls it; it answers truly.
void registerCameraPlugin(engine::PluginRegistrar& registrar, std::filesystem::path devRoot = "/dev");

}  // namespace plugins
