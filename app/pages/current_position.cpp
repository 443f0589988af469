#include "app/pages/current_position.h"

#include <exception>
#include <string>

#include "engine/channels/method_channel.h"

namespace app {

namespace {

Future<Position> askPlatform() {
  Json answer = co_await engine::MethodChannel("plugins.vintrel/location").invokeMethod("getCurrentPosition");
  if (!answer.is_object() || !answer.contains("latitude") || !answer.contains("longitude") ||
      !answer["latitude"].is_number() || !answer["longitude"].is_number())
    throw std::runtime_error("location unavailable: the platform gave no position");
  co_return Position{answer["latitude"].get<double>(), answer["longitude"].get<double>()};
}

}  // namespace

Future<std::optional<Position>> currentPosition() {
  try {
    auto asked = engine::withTimeout(askPlatform(), kPositionTimeout);
    co_return co_await asked;
  } catch (const std::exception& e) {
    print(std::string("The form is queued without a position: ") + e.what());
  }
  co_return std::nullopt;
}

}  // namespace app
