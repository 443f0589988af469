/*
 * Gives the push channel a device token without any push service. On the first getToken, 32 random
 * bytes become a 64-character hex text that is stored in the credential file under the data
 * directory; later calls return the stored value. Permission requests are always answered as
 * authorized, and the message stream accepts listeners but never sends anything.
 */
#include "plugins/firebase_messaging/firebase_messaging_plugin.h"

#include <sys/random.h>

#include <array>
#include <mutex>
#include <stdexcept>

#include "engine/channels/method_channel.h"
#include "packages/firebase_messaging/channel.h"
#include "plugins/secure_storage/credential_file.h"

namespace plugins {
namespace {

constexpr const char* kTokenEntry = "VINTREL@PUSH_TOKEN";

std::string newToken() {
  std::array<unsigned char, 32> bytes{};
  size_t got = 0;
  while (got < bytes.size()) {
    // getrandom may return fewer bytes than asked for, so the loop keeps filling from where it
    // stopped; a failure ends it with an error.
    ssize_t n = getrandom(bytes.data() + got, bytes.size() - got, 0);
    if (n < 0) throw std::runtime_error("No randomness for the push token");
    got += static_cast<size_t>(n);
  }
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (auto b : bytes) {
    // The high nibble comes first, so a byte 0xA7 becomes "a7".
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

std::string deviceToken(const CredentialFile& credentials) {
  // Reading and writing happen under one lock, so two first calls at once cannot each make and
  // store a different token.
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  if (auto stored = credentials.read(kTokenEntry)) return *stored;
  auto token = newToken();
  credentials.write(kTokenEntry, token);
  return token;
}

}  // namespace

void registerFirebaseMessagingPlugin(engine::PluginRegistrar& registrar, std::filesystem::path dataDir) {
  engine::MethodChannel(packages::kFirebaseMessagingChannel, registrar.messenger())
      .setMethodCallHandler([credentials = CredentialFile(std::move(dataDir))](
                                const engine::MethodCall& call, const std::shared_ptr<engine::MethodResult>& result) {
        try {
          if (call.method == "requestPermission")
            result->success({{"authorizationStatus", "authorized"}});
          else if (call.method == "getToken")
            result->success(deviceToken(credentials));
          else
            result->notImplemented();
        } catch (const std::exception& e) {
          result->error("messaging_error", e.what());
        }
      });
  engine::EventChannel(packages::kFirebaseMessagingMessagesChannel, registrar.messenger())
      .setStreamHandler({[](const engine::Json&, const std::shared_ptr<engine::EventSink>&)
                             -> std::optional<engine::PlatformException> { return std::nullopt; },
                         [](const engine::Json&) {}});
}

}  // namespace plugins
