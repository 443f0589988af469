#pragma once
#include <optional>
#include <string>

#include "engine/channels/method_channel.h"
#include "engine/runtime/future.h"
#include "engine/runtime/json.h"
#include "packages/firebase_analytics/channel.h"

namespace packages {

// The analytics client: usage events, the user id and the current screen.
class FirebaseAnalytics {
 public:
  explicit FirebaseAnalytics(engine::BinaryMessenger& messenger) : messenger_(&messenger) {}

  engine::Future<void> logEvent(std::string name, engine::Json parameters = engine::Json::object()) const;
  // The standard sign-in event: "login" with its one parameter "method".
  engine::Future<void> logLogin(std::string method) const;
  engine::Future<void> setUserId(std::optional<std::string> id) const;
  engine::Future<void> setCurrentScreen(std::string screenName) const;

  static constexpr const char* kChannel = kFirebaseAnalyticsChannel;

 private:
  engine::MethodChannel channel() const;

  engine::BinaryMessenger* messenger_;
};

}  // namespace packages
