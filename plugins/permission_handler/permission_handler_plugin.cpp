/*
 * Answers permission checks from what the machine can do. The camera is checked by trying to open
 * a video device under devRoot. The location is checked by running one locate on a PositionService
 * of the plugin's own, registered with the registrar and reached through a weak pointer.
 * "checkStatus" and "request" are handled alike.
 */
#include "plugins/permission_handler/permission_handler_plugin.h"

#include <memory>

#include "engine/channels/method_channel.h"
#include "plugins/camera/video_devices.h"
#include "plugins/location/geoclue_position.h"

namespace plugins {

void registerPermissionHandlerPlugin(engine::PluginRegistrar& registrar, const PermissionPluginOptions& options) {
  auto location = std::make_shared<PositionService>(options.location);
  engine::MethodChannel("plugins.vintrel/permissions", registrar.messenger())
      .setMethodCallHandler([devRoot = options.devRoot, weak = std::weak_ptr<PositionService>(location)](
                                const engine::MethodCall& call, const std::shared_ptr<engine::MethodResult>& result) {
        if (call.method != "checkStatus" && call.method != "request") return result->notImplemented();
        // Arguments that are not a map, or that lack "permission", give an empty name and so the
        // unknown_permission error.
        std::string permission = call.arguments.is_object() ? call.arguments.value("permission", "") : "";
        if (permission == "camera") return result->success(anyVideoDeviceOpens(devRoot) ? "granted" : "denied");
        if (permission != "location" && permission != "locationAlways" && permission != "locationWhenInUse")
          return result->error("unknown_permission", "Unknown permission: " + permission);
        auto service = weak.lock();
        if (!service) return result->success("denied");
        service->locate([result](const Position* p, const std::string&) { result->success(p ? "granted" : "denied"); });
      });
  registrar.addPlugin(location);
}

}  // namespace plugins
