#include "plugins/connectivity/connectivity_plugin.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "engine/channels/method_channel.h"
#include "packages/connectivity/channel.h"
#include "plugins/connectivity/link_state.h"

namespace plugins {
namespace {

class ConnectivityPlugin {
 public:
  explicit ConnectivityPlugin(ConnectivityPluginOptions options) : options_(std::move(options)) {}
  ~ConnectivityPlugin() { stopWatch(); }

  std::string current() const {
    if (auto forced = forcedLinkState(options_.forced)) return *forced;
    return readLinkState(options_.netRoot);
  }

  void check(const std::shared_ptr<engine::MethodResult>& result) const {
    try {
      result->success(current());
    } catch (const std::exception& e) {
      result->error("connectivity_error", e.what());
    }
  }

  // A new listener replaces the previous one; the watch thread runs while someone listens.
  void startWatch(std::shared_ptr<engine::EventSink> sink) {
    stopWatch();
    std::string last;
    try {
      last = current();
    } catch (const std::exception&) {
      last.clear();  // a bad setting is reported by the watch itself
    }
    std::lock_guard lock(mutex_);
    stopping_ = false;
    watcher_ = std::thread([this, sink = std::move(sink), last]() mutable { watch(sink, std::move(last)); });
  }

  void stopWatch() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    if (watcher_.joinable()) watcher_.join();
  }

 private:
  void watch(const std::shared_ptr<engine::EventSink>& sink, std::string last) {
    // The link as it is when the listening starts comes first, as on the mobile platforms: a
    // listener learns that the device is online without waiting for a change. A setting that
    // cannot be read is reported by the first look below.
    if (!last.empty()) sink->success(last);
    std::unique_lock lock(mutex_);
    while (!wake_.wait_for(lock, options_.pollInterval, [this] { return stopping_; })) {
      lock.unlock();
      try {
        std::string now = current();
        if (now != last) {
          last = now;
          sink->success(now);
        }
      } catch (const std::exception& e) {
        sink->error("connectivity_error", e.what());
      }
      lock.lock();
    }
  }

  ConnectivityPluginOptions options_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread watcher_;
};

}  // namespace

void registerConnectivityPlugin(engine::PluginRegistrar& registrar, ConnectivityPluginOptions options) {
  auto plugin = std::make_shared<ConnectivityPlugin>(std::move(options));
  registrar.addPlugin(plugin);
  std::weak_ptr<ConnectivityPlugin> weak = plugin;
  engine::MethodChannel(packages::kConnectivityChannel, registrar.messenger())
      .setMethodCallHandler(
          [weak](const engine::MethodCall& call, const std::shared_ptr<engine::MethodResult>& result) {
            auto p = weak.lock();
            if (!p) return result->error("unavailable", "The connectivity plugin has been removed");
            if (call.method == "check") return p->check(result);
            result->notImplemented();
          });
  engine::EventChannel(packages::kConnectivityStatusChannel, registrar.messenger())
      .setStreamHandler(engine::StreamHandler{
          [weak](const engine::Json&,
                 std::shared_ptr<engine::EventSink> sink) -> std::optional<engine::PlatformException> {
            auto p = weak.lock();
            if (!p) return engine::PlatformException("unavailable", "The connectivity plugin has been removed");
            p->startWatch(std::move(sink));
            return std::nullopt;
          },
          [weak](const engine::Json&) {
            if (auto p = weak.lock()) p->stopWatch();
          }});
}

}  // namespace plugins
