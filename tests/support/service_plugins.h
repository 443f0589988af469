#pragma once
// The plugins the app's services need where a run has the real container without the host: push,
// analytics, preferences, credentials, SQLite and the application directories, as the host
// registers them. The benchmarks and the queue's crash-test child share it.
#include "engine/channels/plugin_registry.h"
#include "engine/runtime/settings.h"
#include "plugins/connectivity/connectivity_plugin.h"
#include "plugins/firebase_analytics/firebase_analytics_plugin.h"
#include "plugins/firebase_messaging/firebase_messaging_plugin.h"
#include "plugins/path_provider/path_provider_plugin.h"
#include "plugins/secure_storage/secure_storage_plugin.h"
#include "plugins/shared_preferences/shared_preferences_plugin.h"
#include "plugins/sqlite/sqlite_plugin.h"

namespace testing_support {

// On the run's data directory, settings.dataDir.
inline void registerServicePlugins(engine::PluginRegistry& registry, const engine::Settings& settings) {
  plugins::registerFirebaseMessagingPlugin(registry.registrarForPlugin("firebase_messaging"), settings.dataDir);
  plugins::registerFirebaseAnalyticsPlugin(registry.registrarForPlugin("firebase_analytics"), settings.dataDir);
  plugins::registerSharedPreferencesPlugin(registry.registrarForPlugin("shared_preferences"), settings.dataDir);
  plugins::registerSecureStoragePlugin(registry.registrarForPlugin("secure_storage"), settings.dataDir);
  plugins::registerSqlitePlugin(registry.registrarForPlugin("sqflite"), settings.dataDir);
  plugins::registerPathProviderPlugin(registry.registrarForPlugin("path_provider"), settings.dataDir);
}

// The same and the machine's link (forced by settings.connectivity when given), for runs that send
// the queue.
inline void registerServiceAndLinkPlugins(engine::PluginRegistry& registry, const engine::Settings& settings) {
  registerServicePlugins(registry, settings);
  plugins::ConnectivityPluginOptions link;
  link.forced = settings.connectivity;
  plugins::registerConnectivityPlugin(registry.registrarForPlugin("connectivity"), link);
}

}  // namespace testing_support
