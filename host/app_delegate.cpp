/*
 * Registers the host's native plugins and then hands launch over to the engine. registerPlugins
 * gives each plugin a registrar under its own name, in a fixed order, and passes each plugin the
 * parts of the run's settings it takes. AppDelegate passes itself as the registry when launch
 * finishes. Only after every plugin is registered does it call the engine delegate's own launch
 * handling, whose result it returns.
 */
#include "host/app_delegate.h"

#include "plugins/camera/camera_plugin.h"
#include "plugins/connectivity/connectivity_plugin.h"
#include "plugins/file_picker/file_picker_plugin.h"
#include "plugins/firebase_analytics/firebase_analytics_plugin.h"
#include "plugins/firebase_core/firebase_core_plugin.h"
#include "plugins/firebase_messaging/firebase_messaging_plugin.h"
#include "plugins/image_picker/image_picker_plugin.h"
#include "plugins/location/location_plugin.h"
#include "plugins/path_provider/path_provider_plugin.h"
#include "plugins/permission_handler/permission_handler_plugin.h"
#include "plugins/secure_storage/secure_storage_plugin.h"
#include "plugins/shared_preferences/shared_preferences_plugin.h"
#include "plugins/sqlite/sqlite_plugin.h"

namespace host {

void registerPlugins(engine::PluginRegistry& registry, const engine::Settings& settings) {
  plugins::registerCameraPlugin(registry.registrarForPlugin("camera"));
  plugins::ConnectivityPluginOptions connectivity;
  connectivity.forced = settings.connectivity;
  plugins::registerConnectivityPlugin(registry.registrarForPlugin("connectivity"), connectivity);
  plugins::registerFilePickerPlugin(registry.registrarForPlugin("file_picker"), settings.pickFiles);
  plugins::registerFirebaseAnalyticsPlugin(registry.registrarForPlugin("firebase_analytics"), settings.dataDir);
  plugins::registerFirebaseCorePlugin(registry.registrarForPlugin("firebase_core"));
  plugins::registerFirebaseMessagingPlugin(registry.registrarForPlugin("firebase_messaging"), settings.dataDir);
  plugins::registerImagePickerPlugin(registry.registrarForPlugin("image_picker"), settings.pickFiles);
  // The location options are built once from the settings and given both to the location plugin
  // and to the permission handler, so the two work from the same options.
  auto location = plugins::locationOptionsFrom(settings);
  plugins::registerLocationPlugin(registry.registrarForPlugin("location"), location);
  plugins::registerPathProviderPlugin(registry.registrarForPlugin("path_provider"), settings.dataDir);
  // The permission handler also gets the path "/dev" alongside those location options.
  plugins::registerPermissionHandlerPlugin(registry.registrarForPlugin("permission_handler"), {"/dev", location});
  plugins::registerSharedPreferencesPlugin(registry.registrarForPlugin("shared_preferences"), settings.dataDir);
  plugins::registerSqlitePlugin(registry.registrarForPlugin("sqflite"), settings.dataDir);
  // The protected credential store that keeps the session; it is not one of the twelve kinds
  // above but the sign-in needs it, so it comes after them.
  plugins::registerSecureStoragePlugin(registry.registrarForPlugin("secure_storage"), settings.dataDir);
}

bool AppDelegate::applicationDidFinishLaunchingWithOptions(engine::shell::Application& application,
                                                           const std::optional<engine::Json>& launchOptions) {
  // Registration comes first, so every plugin is already on the registry when the engine's launch
  // handling runs.
  registerPlugins(*this, application.settings());
  return EngineAppDelegate::applicationDidFinishLaunchingWithOptions(application, launchOptions);
}

}  // namespace host
