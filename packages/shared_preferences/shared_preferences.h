#pragma once
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/runtime/future.h"
#include "engine/runtime/json.h"
#include "packages/shared_preferences/channel.h"

namespace packages {

// Key-value preferences. getInstance() reads every stored value once; getters answer from that
// copy, and every change goes to the store and into the copy.
class SharedPreferences {
 public:
  static engine::Future<std::shared_ptr<SharedPreferences>> getInstance();

  std::set<std::string> getKeys() const;
  bool containsKey(const std::string& key) const;
  std::optional<std::string> getString(const std::string& key) const;
  // The list under key, when it is a list of texts.
  std::optional<std::vector<std::string>> getStringList(const std::string& key) const;

  engine::Future<bool> setString(std::string key, std::string value);
  engine::Future<bool> setStringList(std::string key, std::vector<std::string> value);
  engine::Future<bool> remove(std::string key);
  // Removes every key.
  engine::Future<bool> clear();

  static constexpr const char* kChannel = kSharedPreferencesChannel;

 private:
  explicit SharedPreferences(engine::Json values) : values_(std::move(values)) {}
  engine::Future<bool> set(std::string key, engine::Json value);
  engine::Json values_;
};

}  // namespace packages
