/*
 * Maps the credential channel's "read", "write" and "delete" calls onto a CredentialFile held by
 * the handler. A missing entry is answered with null, and every exception becomes a
 * secure_storage_error.
 */
#include "plugins/secure_storage/secure_storage_plugin.h"

#include "engine/channels/method_channel.h"
#include "packages/secure_storage/channel.h"
#include "plugins/secure_storage/credential_file.h"

namespace plugins {

void registerSecureStoragePlugin(engine::PluginRegistrar& registrar, std::filesystem::path dataDir) {
  engine::MethodChannel(packages::kSecureStorageChannel, registrar.messenger())
      .setMethodCallHandler([credentials = CredentialFile(std::move(dataDir))](
                                const engine::MethodCall& call, const std::shared_ptr<engine::MethodResult>& result) {
        try {
          // Every method needs a text "key", and it is read before the method is checked, so even
          // an unknown method without one is answered with an error rather than notImplemented.
          const auto& key = call.arguments.at("key").get_ref<const std::string&>();
          if (call.method == "read") {
            auto value = credentials.read(key);
            result->success(value ? engine::Json(*value) : engine::Json(nullptr));
          } else if (call.method == "write") {
            credentials.write(key, call.arguments.at("value").get<std::string>());
            result->success();
          } else if (call.method == "delete") {
            credentials.erase(key);
            result->success();
          } else {
            result->notImplemented();
          }
        } catch (const std::exception& e) {
          // The message names the failure only; entry values never reach it.
          result->error("secure_storage_error", e.what());
        }
      });
}

}  // namespace plugins
