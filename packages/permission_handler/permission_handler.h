#pragma once
#include <string>

#include "engine/channels/binary_messenger.h"
#include "engine/runtime/future.h"

namespace packages {

enum class PermissionStatus { granted, denied };

// One runtime permission of the platform. On Linux nobody is asked: the plugin answers from what
// the machine allows, so `request` and `status` give the same answer.
class Permission {
 public:
  static constexpr const char* kChannel = "plugins.vintrel/permissions";
  static const Permission camera;
  static const Permission location;
  static const Permission locationAlways;
  static const Permission locationWhenInUse;

  engine::Future<PermissionStatus> status(engine::BinaryMessenger& messenger) const;
  engine::Future<PermissionStatus> request(engine::BinaryMessenger& messenger) const;
  const std::string& name() const { return name_; }

 private:
  explicit Permission(std::string name) : name_(std::move(name)) {}
  engine::Future<PermissionStatus> ask(engine::BinaryMessenger& messenger, std::string method) const;
  std::string name_;
};

inline bool isGranted(PermissionStatus s) { return s == PermissionStatus::granted; }

}  // namespace packages
