/*
 * Sends analytics calls over a method channel. Each call returns a future that completes when the
 * platform answers. The answer's value is dropped, but its failure still reaches the caller.
 */
#include "packages/firebase_analytics/firebase_analytics.h"

#include "engine/channels/method_channel.h"

namespace packages {
namespace {
// Awaiting lets a failed call fail this future, while the JSON value is thrown away.
engine::Future<void> discardResult(engine::Future<engine::Json> call) { co_await call; }
}  // namespace

engine::MethodChannel FirebaseAnalytics::channel() const { return engine::MethodChannel(kChannel, *messenger_); }

engine::Future<void> FirebaseAnalytics::logEvent(std::string name, engine::Json parameters) const {
  return discardResult(channel().invokeMethod("logEvent", {{"name", name}, {"parameters", parameters}}));
}

engine::Future<void> FirebaseAnalytics::logLogin(std::string method) const {
  // Builds on logEvent, so the same channel method carries it.
  return logEvent("login", {{"method", method}});
}

engine::Future<void> FirebaseAnalytics::setUserId(std::optional<std::string> id) const {
  // An absent id is sent as JSON null.
  return discardResult(
      channel().invokeMethod("setUserId", {{"userId", id ? engine::Json(*id) : engine::Json(nullptr)}}));
}

engine::Future<void> FirebaseAnalytics::setCurrentScreen(std::string screenName) const {
  return discardResult(channel().invokeMethod("setCurrentScreen", {{"screenName", screenName}}));
}

}  // namespace packages
