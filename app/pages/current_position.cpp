#include "app/pages/current_position.h"

#include <exception>
#include <string>

#include "packages/location/geolocator.h"

namespace app {

namespace {

// The messenger is not copyable and lives for the run in the engine.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters)
Future<Position> askPlatform(engine::BinaryMessenger& messenger) {
  const packages::Position found = co_await packages::Geolocator::getCurrentPosition(messenger);
  co_return Position{found.latitude, found.longitude};
}

}  // namespace

// The messenger is not copyable and lives for the run in the engine.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters)
Future<std::optional<Position>> currentPosition(engine::BinaryMessenger& messenger) {
  try {
    auto asked = engine::withTimeout(askPlatform(messenger), kPositionTimeout);
    co_return co_await asked;
  } catch (const std::exception& e) {
    print(std::string("The form is queued without a position: ") + e.what());
  }
  co_return std::nullopt;
}

}  // namespace app
