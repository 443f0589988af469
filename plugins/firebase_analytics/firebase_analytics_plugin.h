#pragma once
#include <filesystem>

#include "engine/channels/plugin_registry.h"

namespace plugins {

// Analytics on Linux: each event, user id and screen name becomes one JSON line appended to
// analytics/events.jsonl in the data directory.
void registerFirebaseAnalyticsPlugin(engine::PluginRegistrar& registrar);
std::filesystem::path analyticsLogFile();

}  // namespace plugins
