/*
 * Asks the path provider plugin for a directory by method name. Both public functions are
 * askDirectory with a fixed method.
 */
#include "packages/path_provider/path_provider.h"

#include <stdexcept>

#include "engine/channels/method_channel.h"

namespace packages {
namespace {

// NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters): the engine's messenger outlives the run
engine::Future<std::string> askDirectory(engine::BinaryMessenger& messenger, std::string method) {
  engine::Json answer = co_await engine::MethodChannel(kPathProviderChannel, messenger).invokeMethod(method);
  // A non-text or empty reply fails with the method named, for example "The platform gave no
  // directory for getTemporaryDirectory".
  if (!answer.is_string() || answer.get_ref<const std::string&>().empty())
    throw std::runtime_error("The platform gave no directory for " + method);
  co_return answer.get<std::string>();
}

}  // namespace

engine::Future<std::string> getTemporaryDirectory(engine::BinaryMessenger& messenger) {
  return askDirectory(messenger, "getTemporaryDirectory");
}
engine::Future<std::string> getApplicationDocumentsDirectory(engine::BinaryMessenger& messenger) {
  return askDirectory(messenger, "getApplicationDocumentsDirectory");
}

}  // namespace packages
