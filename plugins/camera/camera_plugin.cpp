/*
 * Answers the camera channel's one method by listing the capture devices under the folder given at
 * registration, each as a JSON object with name, path and driver; any other method is answered as
 * not implemented.
 */
#include "plugins/camera/camera_plugin.h"

#include "engine/channels/method_channel.h"
#include "plugins/camera/video_devices.h"

namespace plugins {

void registerCameraPlugin(engine::PluginRegistrar& registrar, std::filesystem::path devRoot) {
  engine::MethodChannel("plugins.vintrel/camera", registrar.messenger())
      .setMethodCallHandler([devRoot = std::move(devRoot)](const engine::MethodCall& call,
                                                           const std::shared_ptr<engine::MethodResult>& result) {
        if (call.method != "availableCameras") return result->notImplemented();
        engine::Json list = engine::Json::array();
        // Devices arrive in node-name order, and finding none is a success with an empty list, not
        // an error.
        for (const auto& d : listVideoDevices(devRoot))
          list.push_back({{"name", d.name}, {"path", d.path}, {"driver", d.driver}});
        result->success(std::move(list));
      });
}

}  // namespace plugins
