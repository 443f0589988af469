/*
 * Sends write, read and delete calls to the credential store's plugin. A fresh channel is built
 * for every call from the stored messenger pointer.
 */
#include "packages/secure_storage/secure_storage.h"

#include "engine/channels/method_channel.h"

namespace packages {
namespace {
// The reply is awaited and dropped, so a failing call still fails the returned future.
engine::Future<void> discardResult(engine::Future<engine::Json> call) { co_await call; }

engine::Future<std::optional<std::string>> toText(engine::Future<engine::Json> call) {
  auto value = co_await call;
  // A missing entry, or any reply that is not a text, reads as nullopt.
  if (!value.is_string()) co_return std::nullopt;
  co_return value.get<std::string>();
}
}  // namespace

engine::MethodChannel SecureStorage::channel() const { return engine::MethodChannel(kChannel, *messenger_); }

engine::Future<void> SecureStorage::write(std::string key, std::string value) const {
  return discardResult(channel().invokeMethod("write", {{"key", key}, {"value", value}}));
}

engine::Future<std::optional<std::string>> SecureStorage::read(std::string key) const {
  return toText(channel().invokeMethod("read", {{"key", key}}));
}

engine::Future<void> SecureStorage::deleteEntry(std::string key) const {
  return discardResult(channel().invokeMethod("delete", {{"key", key}}));
}

}  // namespace packages
