/*
 * getInstance loads the whole store with one "getAll" call into a JSON object. The getters answer
 * from that object without a channel call. set, remove and clear change the object at once, so a
 * getter sees the change before the plugin has answered. Each then sends the change to the plugin,
 * whose reply the returned future carries.
 */
#include "packages/shared_preferences/shared_preferences.h"

#include "engine/channels/method_channel.h"

namespace packages {
namespace {
engine::Future<bool> toBool(engine::Future<engine::Json> call) {
  auto done = co_await call;
  // A reply that is not a boolean, null for example, is taken as success.
  co_return done.is_boolean() ? done.get<bool>() : true;
}
}  // namespace

// NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters): the engine's messenger outlives the run
engine::Future<std::shared_ptr<SharedPreferences>> SharedPreferences::getInstance(engine::BinaryMessenger& messenger) {
  engine::Json all = co_await engine::MethodChannel(kChannel, messenger).invokeMethod("getAll");
  // A reply that is not an object starts the copy empty, so the getters answer nothing rather than
  // throwing.
  if (!all.is_object()) all = engine::Json::object();
  // The constructor is private, so the object is built with new inside the class rather than by
  // make_shared.
  co_return std::shared_ptr<SharedPreferences>(new SharedPreferences(messenger, std::move(all)));
}

std::set<std::string> SharedPreferences::getKeys() const {
  std::set<std::string> keys;
  for (const auto& [key, value] : values_.items()) keys.insert(key);
  return keys;
}

bool SharedPreferences::containsKey(const std::string& key) const { return values_.contains(key); }

std::optional<std::string> SharedPreferences::getString(const std::string& key) const {
  auto it = values_.find(key);
  // A key holding another type reads as nullopt, not as its text.
  if (it == values_.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<std::vector<std::string>> SharedPreferences::getStringList(const std::string& key) const {
  auto it = values_.find(key);
  if (it == values_.end() || !it->is_array()) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& item : *it) {
    // One non-text item makes the whole list nullopt. An empty array gives an empty list.
    if (!item.is_string()) return std::nullopt;
    out.push_back(item.get<std::string>());
  }
  return out;
}

engine::Future<bool> SharedPreferences::set(std::string key, engine::Json value) {
  // One copy for the store, the value itself for this object: a value can be a large text (the
  // cached forms), and a list of braces would copy it twice more.
  engine::Json arguments = engine::Json::object();
  arguments["key"] = key;
  arguments["value"] = value;
  values_[std::move(key)] = std::move(value);
  return toBool(channel().invokeMethod("set", std::move(arguments)));
}

engine::Future<bool> SharedPreferences::setString(std::string key, std::string value) {
  return set(std::move(key), std::move(value));
}

engine::Future<bool> SharedPreferences::setStringList(std::string key, const std::vector<std::string>& value) {
  return set(std::move(key), engine::Json(value));
}

engine::Future<bool> SharedPreferences::remove(std::string key) {
  values_.erase(key);
  // The key is erased from the copy first and is still intact afterwards, because erase takes it
  // by reference.
  return toBool(channel().invokeMethod("remove", {{"key", key}}));
}

engine::Future<bool> SharedPreferences::clear() {
  // The copy is emptied before the plugin confirms.
  values_ = engine::Json::object();
  return toBool(channel().invokeMethod("clear"));
}

}  // namespace packages
