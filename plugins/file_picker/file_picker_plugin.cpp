/*
 * Serves pickFiles on the file picker channel. The handler checks the arguments on the calling
 * thread, then queues the blocking chooser on a serial worker owned by the registrar. The worker
 * answers with each chosen path's name and size, or null on cancel. The handler holds the worker
 * only weakly, so once it is gone calls are answered as unavailable instead of keeping it alive.
 */
#include "plugins/file_picker/file_picker_plugin.h"

#include <filesystem>
#include <memory>

#include "engine/channels/method_channel.h"
#include "engine/runtime/worker.h"
#include "packages/file_picker/channel.h"
#include "plugins/file_picker/native_chooser.h"

namespace plugins {
namespace {

using engine::Json;

Json describeFiles(const std::vector<std::string>& paths) {
  Json files = Json::array();
  for (const auto& path : paths) {
    std::error_code ec;
    // A file that cannot be measured, for example one that has vanished or is unreadable, gets a
    // null size instead of failing the whole answer.
    const auto size = std::filesystem::file_size(path, ec);
    files.push_back({{"path", path},
                     {"name", std::filesystem::path(path).filename().string()},
                     {"size", ec ? Json(nullptr) : Json(size)}});
  }
  return files;
}

}  // namespace

void registerFilePickerPlugin(engine::PluginRegistrar& registrar, std::optional<std::string> pickFiles) {
  // The chooser blocks until the user answers, so it runs off the UI thread, one at a time.
  auto worker = std::make_shared<engine::SerialWorker>();
  registrar.addPlugin(worker);
  std::weak_ptr<engine::SerialWorker> weak = worker;
  engine::MethodChannel(packages::kFilePickerChannel, registrar.messenger())
      .setMethodCallHandler([weak, pickFiles = std::move(pickFiles)](
                                const engine::MethodCall& call, const std::shared_ptr<engine::MethodResult>& result) {
        if (call.method != "pickFiles") return result->notImplemented();
        const Json& args = call.arguments;
        // Arguments that are not an object, null included, get the defaults: no data, any type, a
        // single file.
        if (args.is_object() && args.value("withData", false))
          return result->error("unsupported", "File contents are not passed over the channel; read the path");
        if (args.is_object() && args.value("type", std::string("any")) != "any")
          return result->error("unsupported", "Only the file type \"any\" is supported");
        const bool multiple = args.is_object() && args.value("allowMultiple", false);
        auto w = weak.lock();
        if (!w) return result->error("unavailable", "The file picker plugin has been removed");
        // The result is captured by shared pointer, so the worker thread can still answer it after
        // this handler has returned.
        w->submit([result, multiple, pickFiles] {
          try {
            auto files = chooseFiles(multiple ? "Choose files" : "Choose a file", multiple, pickFiles);
            result->success(files ? describeFiles(*files) : Json(nullptr));
          } catch (const std::exception& e) {
            result->error("file_picker_error", e.what());
          }
        });
      });
}

}  // namespace plugins
