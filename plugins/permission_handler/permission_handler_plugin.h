#pragma once
#include <filesystem>

#include "engine/channels/plugin_registry.h"
#include "plugins/location/location_plugin.h"

namespace plugins {

struct PermissionPluginOptions {
  std::filesystem::path devRoot = "/dev";
  LocationPluginOptions location{};
};

// Runtime permissions: "checkStatus" and "request" on "plugins.vintrel/permissions" with
// {"permission": "camera" | "location" | "locationAlways" | "locationWhenInUse"} answer
// "granted" or "denied". Nobody is ever asked: the answer is what the machine allows. The camera
// is granted when a video capture device opens; the location when VINTREL_LOCATION holds a
// position or the location service gives one (within the location time-out).
void registerPermissionHandlerPlugin(engine::PluginRegistrar& registrar, const PermissionPluginOptions& options = {});

}  // namespace plugins
