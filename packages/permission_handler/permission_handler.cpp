/*
 * Defines the four permissions by the name sent to the plugin. Checking or requesting one sends a
 * "checkStatus" or "request" call carrying {"permission": name} on the permissions channel.
 */
#include "packages/permission_handler/permission_handler.h"

#include "engine/channels/method_channel.h"

namespace packages {

const Permission Permission::camera{"camera"};
const Permission Permission::location{"location"};
const Permission Permission::locationAlways{"locationAlways"};
const Permission Permission::locationWhenInUse{"locationWhenInUse"};

engine::Future<PermissionStatus> Permission::status(engine::BinaryMessenger& messenger) const {
  return ask(messenger, "checkStatus");
}
engine::Future<PermissionStatus> Permission::request(engine::BinaryMessenger& messenger) const {
  return ask(messenger, "request");
}

// NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters): the engine's messenger outlives the run
engine::Future<PermissionStatus> Permission::ask(engine::BinaryMessenger& messenger, std::string method) const {
  engine::Json arguments = engine::Json::object();
  arguments["permission"] = name_;
  engine::Json answer = co_await engine::MethodChannel(kChannel, messenger).invokeMethod(method, std::move(arguments));
  // Only the exact text "granted" counts. Any other reply, null included, is reported as denied.
  co_return answer == "granted" ? PermissionStatus::granted : PermissionStatus::denied;
}

}  // namespace packages
