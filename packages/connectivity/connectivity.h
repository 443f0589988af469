#pragma once
#include <string>

#include "engine/channels/binary_messenger.h"
#include "engine/runtime/future.h"
#include "engine/runtime/stream.h"
#include "packages/connectivity/channel.h"

namespace packages {

enum class ConnectivityResult { wifi, mobile, none };

// "wifi", "mobile" or "none".
std::string connectivityName(ConnectivityResult result);

// The device's network link, from the connectivity plugin.
class Connectivity {
 public:
  static constexpr const char* kChannel = kConnectivityChannel;
  static constexpr const char* kEventChannel = kConnectivityStatusChannel;

  explicit Connectivity(engine::BinaryMessenger& messenger) : messenger_(&messenger) {}

  // The current link kind.
  engine::Future<ConnectivityResult> checkConnectivity() const;
  // A broadcast stream of the new link kind at every change. The plugin watches while the stream
  // has a listener; an answer the package does not know arrives as an error event.
  engine::Stream<ConnectivityResult> onConnectivityChanged() const;

 private:
  engine::BinaryMessenger* messenger_;
};

}  // namespace packages
