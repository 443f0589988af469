#include "plugins/location/location_plugin.h"

#include <atomic>
#include <cstdlib>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "engine/channels/method_channel.h"
#include "plugins/location/geoclue_position.h"

namespace plugins {

using engine::Json;

struct PositionService::Jobs {
  struct Job {
    std::shared_ptr<GeoClueRequest> request;
    std::shared_ptr<std::atomic<bool>> done;
    std::thread thread;
  };
  std::mutex mutex;
  bool stopping = false;
  std::list<Job> list;

  void reapFinished() {
    for (auto it = list.begin(); it != list.end();) {
      if (it->done->load()) {
        it->thread.join();
        it = list.erase(it);
      } else {
        ++it;
      }
    }
  }
};

PositionService::PositionService(LocationPluginOptions options)
    : options_(std::move(options)), jobs_(std::make_unique<Jobs>()) {}

PositionService::~PositionService() {
  std::list<Jobs::Job> jobs;
  {
    std::lock_guard lock(jobs_->mutex);
    jobs_->stopping = true;
    jobs.swap(jobs_->list);
  }
  for (auto& job : jobs) job.request->cancel();
  for (auto& job : jobs)
    if (job.thread.joinable()) job.thread.join();
}

void PositionService::locate(std::function<void(const Position*, const std::string&)> done) {
  if (options_.forcedPosition) {
    auto forced = parsePositionSetting(*options_.forcedPosition);
    if (forced) return done(&*forced, {});
    return done(nullptr, "location unavailable: VINTREL_LOCATION is not \"lat,lon\": " + *options_.forcedPosition);
  }
  std::lock_guard lock(jobs_->mutex);
  if (jobs_->stopping) return done(nullptr, "location unavailable: the app is closing");
  jobs_->reapFinished();
  auto& job = jobs_->list.emplace_back();
  job.request = std::make_shared<GeoClueRequest>();
  job.done = std::make_shared<std::atomic<bool>>(false);
  job.thread =
      std::thread([request = job.request, finished = job.done, timeout = options_.timeout, done = std::move(done)] {
        try {
          Position p = request->locate(timeout);
          done(&p, {});
        } catch (const std::exception& e) {
          done(nullptr, e.what());
        }
        finished->store(true);
      });
}

LocationPluginOptions locationOptionsFrom(const engine::Settings& settings) {
  LocationPluginOptions options;
  options.forcedPosition = settings.location;
  return options;
}

void registerLocationPlugin(engine::PluginRegistrar& registrar, LocationPluginOptions options) {
  auto service = std::make_shared<PositionService>(std::move(options));
  engine::MethodChannel("plugins.vintrel/location", &registrar.messenger())
      .setMethodCallHandler([weak = std::weak_ptr<PositionService>(service)](
                                const engine::MethodCall& call, std::shared_ptr<engine::MethodResult> result) {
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
