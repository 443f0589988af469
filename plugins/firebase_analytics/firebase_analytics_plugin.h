#pragma once
#include <filesystem>

#include "engine/channels/plugin_registry.h"

namespace plugins {

// Analytics on Linux: each event, user id and screen name becomes one JSON line appended to
// analytics/events.jsonl in the data directory `dataDir` (the run's, engine::Settings::dataDir).
void registerFirebaseAnalyticsPlugin(engine::PluginRegistrar& registrar, std::filesystem::path dataDir);
std::filesystem::path analyticsLogFile(const std::filesystem::path& dataDir);

}  // namespace plugins
