#pragma once
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "engine/channels/plugin_registry.h"

namespace plugins {

struct ConnectivityPluginOptions {
  std::filesystem::path netRoot = "/sys/class/net";
  // How often the change watch looks at the links again.
  std::chrono::milliseconds pollInterval{1000};
  // The link reported instead of the machine's (engine::Settings::connectivity, as given): "wifi",
  // "mobile" or "none"; any other value makes the checks fail.
  std::optional<std::string> forced{};
};

// Connectivity: "check" on "plugins.vintrel/connectivity" answers the current link ("wifi",
// "mobile" or "none"); "plugins.vintrel/connectivity_status" sends the current link when the
// listening starts, then the new link at each change while someone listens (one listener at a
// time, as on the other platforms). The options' forced link (VINTREL_CONNECTIVITY) forces the answer.
void registerConnectivityPlugin(engine::PluginRegistrar& registrar, ConnectivityPluginOptions options = {});

}  // namespace plugins
