/*
 * Answers the two directory calls with paths that the shared directory helpers build from dataDir.
 * Any other method is notImplemented.
 */
#include "plugins/path_provider/path_provider_plugin.h"

#include "engine/channels/method_channel.h"
#include "packages/path_provider/channel.h"
#include "plugins/common/directories.h"

namespace plugins {

void registerPathProviderPlugin(engine::PluginRegistrar& registrar, std::filesystem::path dataDir) {
  engine::MethodChannel(packages::kPathProviderChannel, registrar.messenger())
      .setMethodCallHandler([dataDir = std::move(dataDir)](const engine::MethodCall& call,
                                                           const std::shared_ptr<engine::MethodResult>& result) {
        try {
          if (call.method == "getTemporaryDirectory")
            result->success(unsentFilesDirectory(dataDir).string());
          else if (call.method == "getApplicationDocumentsDirectory")
            result->success(dataDirectory(dataDir).string());
          else
            result->notImplemented();
        } catch (const std::exception& e) {
          // An exception from a helper still answers the call, as a path_provider_error carrying
          // the exception's message.
          result->error("path_provider_error", e.what());
        }
      });
}

}  // namespace plugins
