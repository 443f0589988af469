#pragma once
#include <filesystem>

#include "engine/channels/plugin_registry.h"

namespace plugins {

// Serves the "vintrel/sqlite" channel: one SQLite connection per database path, and every
// statement of every connection run on one worker thread in the order it was issued.
// Databases live under `dataDir`/databases (the run's data directory, engine::Settings::dataDir).
void registerSqlitePlugin(engine::PluginRegistrar& registrar, std::filesystem::path dataDir);

}  // namespace plugins
