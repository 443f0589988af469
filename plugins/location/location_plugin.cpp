/*
 * Runs position requests for the location channel. PositionService answers from the forced setting
 * at once, or queues a GeoClueRequest on its two-thread pool, keeping it in a shared list under a
 * mutex so the destructor can cancel it. Each job blocks in locate, calls done, then erases its
 * own list entry. The channel handler reaches the service through a weak pointer and turns each
 * outcome into a reply.
 */
#include "plugins/location/location_plugin.h"

#include <cstdlib>
#include <list>
#include <memory>
#include <mutex>

#include "engine/channels/method_channel.h"
#include "engine/runtime/worker_pool.h"
#include "plugins/location/geoclue_position.h"

namespace plugins {

using engine::Json;

struct PositionService::Jobs {
  std::mutex mutex;
  bool stopping = false;
  // The requests queued or waiting for the service, so going away can cancel them.
  std::list<std::shared_ptr<GeoClueRequest>> requests;
  // Declared last: joined (after the cancelled requests have returned) before the list goes.
  engine::WorkerPool pool{2};
};

PositionService::PositionService(LocationPluginOptions options)
    : options_(std::move(options)), jobs_(std::make_unique<Jobs>()) {}

PositionService::~PositionService() {
  {
    std::lock_guard lock(jobs_->mutex);
    jobs_->stopping = true;
    for (auto& request : jobs_->requests) request->cancel();
  }
  // Reset outside the lock: a job still finishing takes the same mutex to erase its entry, so
  // joining the pool while holding it would never return.
  jobs_.reset();
}

void PositionService::locate(std::function<void(const Position*, const std::string&)> done) {
  // The setting is parsed on every call; a malformed one fails each request without reaching the
  // service.
  if (options_.forcedPosition) {
    auto forced = parsePositionSetting(*options_.forcedPosition);
    if (forced) return done(&*forced, {});
    return done(nullptr, "location unavailable: VINTREL_LOCATION is not \"lat,lon\": " + *options_.forcedPosition);
  }
  std::lock_guard lock(jobs_->mutex);
  if (jobs_->stopping) return done(nullptr, "location unavailable: the app is closing");
  auto request = std::make_shared<GeoClueRequest>();
  // std::list iterators stay valid as other entries come and go, so the job can later erase
  // exactly its own entry.
  auto entry = jobs_->requests.insert(jobs_->requests.end(), request);
  // A raw Jobs pointer is enough because the pool is joined before Jobs is freed.
  jobs_->pool.submit([jobs = jobs_.get(), entry, request, timeout = options_.timeout, done = std::move(done)] {
    // A request cancelled while queued returns at once with its failure.
    try {
      Position p = request->locate(timeout);
      done(&p, {});
    } catch (const std::exception& e) {
      done(nullptr, e.what());
    }
    std::lock_guard lock(jobs->mutex);
    jobs->requests.erase(entry);
  });
}

LocationPluginOptions locationOptionsFrom(const engine::Settings& settings) {
  LocationPluginOptions options;
  // Only the forced position comes from the settings; the time-out keeps its 10000 ms default.
  options.forcedPosition = settings.location;
  return options;
}

void registerLocationPlugin(engine::PluginRegistrar& registrar, LocationPluginOptions options) {
  auto service = std::make_shared<PositionService>(std::move(options));
  engine::MethodChannel("plugins.vintrel/location", registrar.messenger())
      .setMethodCallHandler([weak = std::weak_ptr<PositionService>(service)](
                                const engine::MethodCall& call, const std::shared_ptr<engine::MethodResult>& result) {
        // The availability check runs a full locate and answers true only when a position came
        // back, dropping any failure text.
        const bool availability = call.method == "isLocationServiceAvailable";
        if (call.method != "getCurrentPosition" && !availability) return result->notImplemented();
        auto s = weak.lock();
        if (!s) return result->error("location_unavailable", "location unavailable: the location plugin has gone");
        s->locate([result, availability](const Position* p, const std::string& failure) {
          if (availability) return result->success(p != nullptr);
          if (!p) return result->error("location_unavailable", failure);
          result->success(Json{{"latitude", p->latitude}, {"longitude", p->longitude}, {"accuracy", p->accuracy}});
        });
      });
  registrar.addPlugin(service);
}

}  // namespace plugins
