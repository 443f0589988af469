#pragma once
#include <optional>

#include "app/prelude.h"
#include "engine/channels/binary_messenger.h"

namespace app {

struct Position {
  double latitude = 0;
  double longitude = 0;
};

// How long a finished form waits for the device's position before it is queued without one.
inline constexpr Duration kPositionTimeout = std::chrono::seconds(10);

// The device's current position, or none (logged with the reason) when the location facility
// fails or does not answer within kPositionTimeout. Never fails.
Future<std::optional<Position>> currentPosition(engine::BinaryMessenger& messenger);

}  // namespace app
