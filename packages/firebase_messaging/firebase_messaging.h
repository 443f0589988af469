#pragma once
#include <optional>
#include <string>

#include "engine/channels/binary_messenger.h"
#include "engine/runtime/future.h"
#include "engine/runtime/json.h"
#include "engine/runtime/stream.h"
#include "packages/firebase_messaging/channel.h"

namespace packages {

struct RemoteMessage {
  engine::Json data = engine::Json::object();  // the message's data map
};

struct NotificationSettings {
  std::string authorizationStatus;  // "authorized", "denied", ...
};

struct PermissionOptions {
  bool alert = true, announcement = false, badge = true, carPlay = false, criticalAlert = false, provisional = false,
       sound = true;
};

// The push-messaging client of the default app.
class FirebaseMessaging {
 public:
  explicit FirebaseMessaging(engine::BinaryMessenger& messenger) : messenger_(&messenger) {}

  engine::Future<NotificationSettings> requestPermission(PermissionOptions options = {}) const;
  // The device's push token; none when the platform has none to give.
  engine::Future<std::optional<std::string>> getToken() const;
  // Messages that arrive while the app is in the foreground.
  engine::Stream<RemoteMessage> onMessage() const;

  static constexpr const char* kChannel = kFirebaseMessagingChannel;
  static constexpr const char* kMessageChannel = kFirebaseMessagingMessagesChannel;

 private:
  engine::BinaryMessenger* messenger_;
};

}  // namespace packages
