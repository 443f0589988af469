#pragma once
// The plugins the app's services need where a run has the real container without the host: push,
// analytics, preferences, credentials, SQLite and the application directories, as the host
// registers them. The benchmarks and the queue's crash-test child share it.
#include "engine/channels/plugin_registry.h"
#include "plugins/connectivity/connectivity_plugin.h"
#include "plugins/firebase_analytics/firebase_analytics_plugin.h"
#include "plugins/firebase_messaging/firebase_messaging_plugin.h"
#include "plugins/path_provider/path_provider_plugin.h"
#include "plugins/secure_storage/secure_storage_plugin.h"
#include "plugins/shared_preferences/shared_preferences_plugin.h"
#include "plugins/sqlite/sqlite_plugin.h"

namespace testing_support {

inline void registerServicePlugins(engine::PluginRegistry& registry) {
  plugins::registerFirebaseMessagingPlugin(registry.registrarForPlugin("firebase_messaging"));
  plugins::registerFirebaseAnalyticsPlugin(registry.registrarForPlugin("firebase_analytics"));
  plugins::registerSharedPreferencesPlugin(registry.registrarForPlugin("shared_preferences"));
  plugins::registerSecureStoragePlugin(registry.registrarForPlugin("secure_storage"));
  plugins::registerSqlitePlugin(registry.registrarForPlugin("sqflite"));
  plugins::registerPathProviderPlugin(registry.registrarForPlugin("path_provider"));
}

// The same and the machine's link (following VINTREL_CONNECTIVITY), for runs that send the queue.
inline void registerServiceAndLinkPlugins(engine::PluginRegistry& registry) {
  registerServicePlugins(registry);
  plugins::registerConnectivityPlugin(registry.registrarForPlugin("connectivity"));
}

}  // namespace testing_support
