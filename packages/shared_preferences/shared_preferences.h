#pragma once
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/channels/method_channel.h"
#include "engine/runtime/future.h"
#include "engine/runtime/json.h"
#include "packages/shared_preferences/channel.h"

namespace packages {

// Key-value preferences. getInstance() reads every stored value once; getters answer from that
// copy, and every change goes to the store and into the copy.
class SharedPreferences {
 public:
  static engine::Future<std::shared_ptr<SharedPreferences>> getInstance(engine::BinaryMessenger& messenger);

  std::set<std::string> getKeys() const;
  bool containsKey(const std::string& key) const;
  std::optional<std::string> getString(const std::string& key) const;
  // The list under key, when it is a list of texts.
  std::optional<std::vector<std::string>> getStringList(const std::string& key) const;

  engine::Future<bool> setString(std::string key, std::string value);
  engine::Future<bool> setStringList(std::string key, const std::vector<std::string>& value);
  engine::Future<bool> remove(std::string key);
  // Removes every key.
  engine::Future<bool> clear();

  static constexpr const char* kChannel = kSharedPreferencesChannel;

 private:
  SharedPreferences(engine::BinaryMessenger& messenger, engine::Json values)
      : messenger_(&messenger), values_(std::move(values)) {}
  engine::MethodChannel channel() const { return engine::MethodChannel(kChannel, *messenger_); }
  engine::Future<bool> set(std::string key, engine::Json value);
  engine::BinaryMessenger* messenger_;
  engine::Json values_;
};

}  // namespace packages
