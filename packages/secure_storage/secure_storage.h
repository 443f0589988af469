#pragma once
#include <optional>
#include <string>

#include "engine/channels/method_channel.h"
#include "engine/runtime/future.h"
#include "packages/secure_storage/channel.h"

namespace packages {

// The protected credential store: named text entries kept by the platform, never in the
// ordinary preferences.
class SecureStorage {
 public:
  explicit SecureStorage(engine::BinaryMessenger& messenger) : messenger_(&messenger) {}

  engine::Future<void> write(std::string key, std::string value) const;
  engine::Future<std::optional<std::string>> read(std::string key) const;
  engine::Future<void> deleteEntry(std::string key) const;

  static constexpr const char* kChannel = kSecureStorageChannel;

 private:
  engine::MethodChannel channel() const;

  engine::BinaryMessenger* messenger_;
};

}  // namespace packages
