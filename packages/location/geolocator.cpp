/*
 * Fetches the device position and the location-service flag from the location plugin over its
 * method channel. The reply's shape is checked before a Position is built from it.
 */
#include "packages/location/geolocator.h"

#include "engine/channels/method_channel.h"
#include "engine/channels/platform_exception.h"

namespace packages {

// NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters): the engine's messenger outlives the run
engine::Future<Position> Geolocator::getCurrentPosition(engine::BinaryMessenger& messenger) {
  engine::Json answer = co_await engine::MethodChannel(kChannel, messenger).invokeMethod("getCurrentPosition");
  // Both coordinates must be present and numeric. A missing or text coordinate ends in
  // location_unavailable rather than in a JSON type error from get.
  if (!answer.is_object() || !answer.contains("latitude") || !answer.contains("longitude") ||
      !answer["latitude"].is_number() || !answer["longitude"].is_number())
    throw engine::PlatformException("location_unavailable", "location unavailable: the platform gave no position");
  Position p;
  p.latitude = answer.at("latitude").get<double>();
  p.longitude = answer.at("longitude").get<double>();
  // Accuracy stays empty when the reply has none, or gives it as a non-number, zero or a negative
  // value.
  if (answer.contains("accuracy") && answer["accuracy"].is_number() && answer["accuracy"].get<double>() > 0)
    p.accuracy = answer["accuracy"].get<double>();
  co_return p;
}

// NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters): the engine's messenger outlives the run
engine::Future<bool> Geolocator::isLocationServiceEnabled(engine::BinaryMessenger& messenger) {
  engine::Json answer = co_await engine::MethodChannel(kChannel, messenger).invokeMethod("isLocationServiceAvailable");
  // Only a JSON true counts. A null, a text or any other reply answers false.
  co_return answer == true;
}

}  // namespace packages
