#pragma once
// The plugins the app's services need in the benchmarks that run the real container: push, analytics,
// preferences, credentials, SQLite and the application directories, as the host registers them.
#include "engine/channels/plugin_registry.h"
#include "plugins/firebase_analytics/firebase_analytics_plugin.h"
#include "plugins/firebase_messaging/firebase_messaging_plugin.h"
#include "plugins/path_provider/path_provider_plugin.h"
#include "plugins/secure_storage/secure_storage_plugin.h"
#include "plugins/shared_preferences/shared_preferences_plugin.h"
#include "plugins/sqlite/sqlite_plugin.h"

namespace bench_support {

inline void registerServicePlugins(engine::PluginRegistry& registry) {
  plugins::registerFirebaseMessagingPlugin(registry.registrarForPlugin("firebase_messaging"));
  plugins::registerFirebaseAnalyticsPlugin(registry.registrarForPlugin("firebase_analytics"));
  plugins::registerSharedPreferencesPlugin(registry.registrarForPlugin("shared_preferences"));
  plugins::registerSecureStoragePlugin(registry.registrarForPlugin("secure_storage"));
  plugins::registerSqlitePlugin(registry.registrarForPlugin("sqflite"));
  plugins::registerPathProviderPlugin(registry.registrarForPlugin("path_provider"));
}

}  // namespace bench_support
