/*
 * Starts the default app with one method-channel call and reads its name and options from the
 * answer, falling back to "[DEFAULT]" and an empty object when either is absent.
 */
#include "packages/firebase_core/firebase_core.h"

#include "engine/channels/method_channel.h"

namespace packages {

// NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters): the engine's messenger outlives the run
engine::Future<FirebaseApp> Firebase::initializeApp(engine::BinaryMessenger& messenger) {
  auto app = co_await engine::MethodChannel(kChannel, messenger).invokeMethod("initializeApp");
  FirebaseApp out;
  out.name = app.value("name", std::string("[DEFAULT]"));
  out.options = app.contains("options") ? app["options"] : engine::Json::object();
  co_return out;
}

}  // namespace packages
