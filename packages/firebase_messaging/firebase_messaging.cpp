/*
 * Bridges push messaging. Permission and token requests are method-channel calls whose answers
 * become plain values. Incoming messages arrive on an event channel and are relayed into a
 * broadcast stream. The relay subscribes to the platform only when a listener arrives and cancels
 * that subscription when listeners are gone.
 */
#include "packages/firebase_messaging/firebase_messaging.h"

#include <memory>

#include "engine/channels/method_channel.h"

namespace packages {

namespace {
engine::Future<NotificationSettings> toSettings(engine::Future<engine::Json> call) {
  auto answer = co_await call;
  // A missing status reads as "notDetermined".
  co_return NotificationSettings{answer.value("authorizationStatus", std::string("notDetermined"))};
}
}  // namespace

engine::Future<NotificationSettings> FirebaseMessaging::requestPermission(PermissionOptions o) const {
  return toSettings(engine::MethodChannel(kChannel, *messenger_)
                        .invokeMethod("requestPermission", {{"alert", o.alert},
                                                            {"announcement", o.announcement},
                                                            {"badge", o.badge},
                                                            {"carPlay", o.carPlay},
                                                            {"criticalAlert", o.criticalAlert},
                                                            {"provisional", o.provisional},
                                                            {"sound", o.sound}}));
}

engine::Future<std::optional<std::string>> FirebaseMessaging::getToken() const {
  auto token = co_await engine::MethodChannel(kChannel, *messenger_).invokeMethod("getToken");
  // Any answer that is not a string, null included, means no token.
  if (!token.is_string()) co_return std::nullopt;
  co_return token.get<std::string>();
}

engine::Stream<RemoteMessage> FirebaseMessaging::onMessage() const {
  // A relay over the platform's event stream: it listens to the platform while it has listeners.
  auto relay = engine::StreamController<RemoteMessage>::broadcast();
  // onListen captures only a weak reference, so the controller's own callback does not keep its
  // core alive.
  auto weak = relay.weakCore();
  auto source = engine::EventChannel(kMessageChannel, *messenger_).receiveBroadcastStream();
  // Shared between onListen and onCancel so that cancelling reaches a subscription made later.
  auto sub = std::make_shared<engine::StreamSubscription>();
  relay.setOnListen([weak, source, sub] {
    // While someone listens, the platform's listener keeps the relay alive; cancelling the
    // last listener lets both go.
    auto core = weak.lock();
    if (!core) return;
    *sub = source.listen(
        [core](const engine::Json& event) {
          engine::StreamController<RemoteMessage> r(core);
          // Events that come after the relay is closed are dropped.
          if (r.isClosed()) return;
          RemoteMessage m;
          // An event without an object "data" is still delivered, with an empty data map.
          if (event.is_object() && event.contains("data") && event["data"].is_object()) m.data = event["data"];
          r.add(std::move(m));
        },
        [core](std::exception_ptr e) {
          engine::StreamController<RemoteMessage> r(core);
          if (!r.isClosed()) r.addError(std::move(e));
        });
  });
  relay.setOnCancel([sub] { sub->cancel(); });
  return relay.stream();
}

}  // namespace packages
