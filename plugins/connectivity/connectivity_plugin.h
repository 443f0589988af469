#pragma once
#include <chrono>
#include <filesystem>

#include "engine/channels/plugin_registry.h"

namespace plugins {

struct ConnectivityPluginOptions {
  std::filesystem::path netRoot = "/sys/class/net";
  // How often the change watch looks at the links again.
  std::chrono::milliseconds pollInterval{1000};
};

// Connectivity: "check" on "plugins.vintrel/connectivity" answers the current link ("wifi",
// "mobile" or "none"); "plugins.vintrel/connectivity_status" sends the current link when the
// listening starts, then the new link at each change while someone listens (one listener at a
// time, as on the other platforms). VINTREL_CONNECTIVITY forces the answer.
void registerConnectivityPlugin(engine::PluginRegistrar& registrar, ConnectivityPluginOptions options = {});

}  // namespace plugins
