/*
 * Maps the connectivity plugin's string answers to ConnectivityResult, both for a one-off check
 * over the method channel and for a stream of changes from the event channel. parse is shared by
 * both paths and throws on any other value. The stream is a broadcast controller that subscribes
 * to the platform stream only when it is listened to. A shared slot holds that subscription, so
 * the cancel callback can end what the listen callback started.
 */
#include "packages/connectivity/connectivity.h"

#include <memory>
#include <stdexcept>

#include "engine/channels/method_channel.h"

namespace packages {
namespace {

// Only the exact strings match: "Wifi", 3 or null all throw, with the value's dump in the message.
ConnectivityResult parse(const engine::Json& value) {
  if (value == "wifi") return ConnectivityResult::wifi;
  if (value == "mobile") return ConnectivityResult::mobile;
  if (value == "none") return ConnectivityResult::none;
  throw std::runtime_error("Unknown connectivity answer: " + value.dump());
}

}  // namespace

std::string connectivityName(ConnectivityResult result) {
  switch (result) {
    case ConnectivityResult::wifi:
      return "wifi";
    case ConnectivityResult::mobile:
      return "mobile";
    case ConnectivityResult::none:
      break;
  }
  return "none";
}

engine::Future<ConnectivityResult> Connectivity::checkConnectivity() const {
  engine::Json answer = co_await engine::MethodChannel(kChannel, *messenger_).invokeMethod("check");
  co_return parse(answer);
}

engine::Stream<ConnectivityResult> Connectivity::onConnectivityChanged() const {
  auto controller = engine::StreamController<ConnectivityResult>::broadcast();
  auto upstream = std::make_shared<engine::StreamSubscription>();
  auto weak = controller.weakCore();
  // While listened to, the platform subscription keeps this stream alive; the last cancel ends both.
  controller.setOnListen([weak, upstream, messenger = messenger_] {
    // The listen callback holds only a weak reference to the controller, so it does not keep the
    // controller alive. If the controller is already gone, nothing is subscribed.
    auto core = weak.lock();
    if (!core) return;
    engine::StreamController<ConnectivityResult> out(core);
    *upstream = engine::EventChannel(kEventChannel, *messenger)
                    .receiveBroadcastStream()
                    .listen(
                        [out](const engine::Json& event) {
                          // Events that arrive after this stream has closed are dropped rather
                          // than added.
                          if (out.isClosed()) return;
                          try {
                            // An unknown answer becomes an error event, and the stream stays open.
                            out.add(parse(event));
                          } catch (...) {
                            out.addError(std::current_exception());
                          }
                        },
                        [out](std::exception_ptr error) {
                          if (!out.isClosed()) out.addError(std::move(error));
                        },
                        [out] { out.close(); });
  });
  // The same upstream slot that the listen callback filled is cancelled here.
  controller.setOnCancel([upstream] { upstream->cancel(); });
  return controller.stream();
}

}  // namespace packages
