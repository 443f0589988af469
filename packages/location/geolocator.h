#pragma once
#include <optional>

#include "engine/channels/binary_messenger.h"
#include "engine/runtime/future.h"

namespace packages {

struct Position {
  double latitude = 0;
  double longitude = 0;
  std::optional<double> accuracy{};  // metres, when the source tells
};

// The device's position, from the location plugin.
class Geolocator {
 public:
  static constexpr const char* kChannel = "plugins.vintrel/location";

  // Fails with PlatformException code "location_unavailable" (message "location unavailable: ...")
  // when no position can be had; never waits longer than the plugin's time-out.
  static engine::Future<Position> getCurrentPosition(engine::BinaryMessenger& messenger);
  static engine::Future<bool> isLocationServiceEnabled(engine::BinaryMessenger& messenger);
};

}  // namespace packages
