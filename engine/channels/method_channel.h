#pragma once
#include <string>

#include "engine/channels/binary_messenger.h"

namespace engine {

class MethodChannel {
 public:
  MethodChannel(std::string name, BinaryMessenger& messenger) : name_(std::move(name)), messenger_(&messenger) {}

  // Fails with PlatformException for a plugin error, MissingPluginException when no plugin serves the channel.
  Future<Json> invokeMethod(const std::string& method, Json arguments = nullptr) const {
    return messenger_->invokeMethod(name_, method, std::move(arguments));
  }
  // Plugin side.
  void setMethodCallHandler(MethodHandler handler) const { messenger_->setMethodHandler(name_, std::move(handler)); }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  BinaryMessenger* messenger_;
};

class EventChannel {
 public:
  EventChannel(std::string name, BinaryMessenger& messenger) : name_(std::move(name)), messenger_(&messenger) {}

  // A broadcast stream; the plugin starts sending when the first listener arrives and stops when the last leaves.
  Stream<Json> receiveBroadcastStream(Json arguments = nullptr) const {
    return messenger_->receiveBroadcastStream(name_, std::move(arguments));
  }
  void setStreamHandler(StreamHandler handler) const { messenger_->setStreamHandler(name_, std::move(handler)); }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  BinaryMessenger* messenger_;
};

}  // namespace engine
