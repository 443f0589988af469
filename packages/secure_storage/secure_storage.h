#pragma once
#include <optional>
#include <string>

#include "engine/runtime/future.h"
#include "packages/secure_storage/channel.h"

namespace packages {

// The protected credential store: named text entries kept by the platform, never in the
// ordinary preferences.
class SecureStorage {
 public:
  engine::Future<void> write(std::string key, std::string value) const;
  engine::Future<std::optional<std::string>> read(std::string key) const;
  engine::Future<void> deleteEntry(std::string key) const;

  static constexpr const char* kChannel = kSecureStorageChannel;
};

}  // namespace packages
