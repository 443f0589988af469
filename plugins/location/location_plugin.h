#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/channels/plugin_registry.h"

namespace plugins {

struct LocationPluginOptions {
  // "lat,lon" that answers instead of the location service (the VINTREL_LOCATION setting).
  std::optional<std::string> forcedPosition{};
  // How long the location service may take to answer.
  std::chrono::milliseconds timeout{10000};
};

// The options from the process's settings: VINTREL_LOCATION.
LocationPluginOptions locationOptionsFromEnvironment();

struct Position;

// Answers position requests: from the forced position when one is set, else from the desktop's
// location service on a small pool of threads of its own. Going away cancels the requests still
// queued or waiting and joins the threads, so no thread outlives it.
class PositionService {
 public:
  explicit PositionService(LocationPluginOptions options);
  ~PositionService();
  PositionService(const PositionService&) = delete;
  PositionService& operator=(const PositionService&) = delete;

  // Calls done exactly once, maybe on another thread: with the position, or with nothing and a
  // text that starts with "location unavailable: ".
  void locate(std::function<void(const Position*, const std::string& failure)> done);

 private:
  struct Jobs;
  LocationPluginOptions options_;
  std::unique_ptr<Jobs> jobs_;
};

// Location: "getCurrentPosition" on "plugins.vintrel/location" answers {"latitude", "longitude",
// "accuracy"} from the forced position when one is set, else from the desktop's location
// service; without either it fails with code "location_unavailable" and a message that starts
// with "location unavailable: ". "isLocationServiceAvailable" answers whether a position can be
// had at all. Requests run on the plugin's threads, which it cancels and joins when it goes.
void registerLocationPlugin(engine::PluginRegistrar& registrar, LocationPluginOptions options = {});

}  // namespace plugins
