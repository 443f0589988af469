/*
 * Serves pickImage by asking chooseFiles for one file on a serial worker, as the file picker does,
 * and answering with that single path or null on cancel. Resizing and quality options are refused.
 * The camera source changes only the chooser's title.
 */
#include "plugins/image_picker/image_picker_plugin.h"

#include <memory>

#include "engine/channels/method_channel.h"
#include "engine/runtime/worker.h"
#include "packages/image_picker/channel.h"
#include "plugins/file_picker/native_chooser.h"

namespace plugins {

void registerImagePickerPlugin(engine::PluginRegistrar& registrar, std::optional<std::string> pickFiles) {
  auto worker = std::make_shared<engine::SerialWorker>();
  registrar.addPlugin(worker);
  std::weak_ptr<engine::SerialWorker> weak = worker;
  engine::MethodChannel(packages::kImagePickerChannel, registrar.messenger())
      .setMethodCallHandler([weak, pickFiles = std::move(pickFiles)](
                                const engine::MethodCall& call, const std::shared_ptr<engine::MethodResult>& result) {
        if (call.method != "pickImage") return result->notImplemented();
        const engine::Json& args = call.arguments;
        // A null option counts as not given, so callers that send every key with null values still
        // pass.
        if (args.is_object())
          for (const char* option : {"maxWidth", "maxHeight", "imageQuality"})
            if (args.contains(option) && !args[option].is_null())
              return result->error("unsupported", std::string("The option ") + option + " is not supported");
        const bool camera = args.is_object() && args.value("source", std::string("gallery")) == "camera";
        auto w = weak.lock();
        if (!w) return result->error("unavailable", "The image picker plugin has been removed");
        w->submit([result, camera, pickFiles] {
          try {
            auto files = chooseFiles(camera ? "Take Photo" : "Choose a photo", false, pickFiles);
            // With multiple set to false, chooseFiles returns either nothing or a non-empty list,
            // so front() is the one chosen file.
            result->success(files ? engine::Json(files->front()) : engine::Json(nullptr));
          } catch (const std::exception& e) {
            result->error("image_picker_error", e.what());
          }
        });
      });
}

}  // namespace plugins
