#pragma once
#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace plugins {

struct Position {
  double latitude = 0;
  double longitude = 0;
  double accuracy = 0;  // metres; 0 when unknown
};

// "lat,lon" in degrees (blanks around the numbers allowed); nothing for any other text or a
// value outside the valid ranges.
std::optional<Position> parsePositionSetting(const std::string& text);

// A request to the desktop's location service (GeoClue 2 over D-Bus). Blocks the calling
// thread until the service answers, the time-out passes or cancel() is called from another
// thread; then fails with "location unavailable: ..." when there is no position.
class GeoClueRequest {
 public:
  GeoClueRequest();
  ~GeoClueRequest();
  GeoClueRequest(const GeoClueRequest&) = delete;
  GeoClueRequest& operator=(const GeoClueRequest&) = delete;

  Position locate(std::chrono::milliseconds timeout);
  void cancel();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace plugins
