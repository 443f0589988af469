/*
 * Serves the preferences channel from one in-memory JSON object guarded by a mutex. Each call
 * first makes sure the file for the current data directory is loaded, then answers or changes the
 * object, writing the file after each change. The channel handler reaches the store through a weak
 * pointer and fails with "unavailable" once it is gone.
 */
#include "plugins/shared_preferences/shared_preferences_plugin.h"

#include <fstream>
#include <memory>
#include <mutex>

#include "engine/channels/method_channel.h"
#include "packages/shared_preferences/channel.h"
#include "plugins/common/directories.h"

namespace plugins {
namespace {

namespace fs = std::filesystem;
using engine::Json;

class PreferencesStore {
 public:
  explicit PreferencesStore(fs::path dataDir) : dataDir_(std::move(dataDir)) {}

  void handle(engine::MethodCall call, const std::shared_ptr<engine::MethodResult>& result) {
    std::lock_guard lock(mutex_);
    try {
      load();
      if (call.method == "getAll") {
        result->success(values_);
      } else if (call.method == "set") {
        const auto& key = call.arguments.at("key").get_ref<const std::string&>();
        // call was taken by value, so the value is moved out rather than copied.
        values_[key] = std::move(call.arguments.at("value"));
        save();
        result->success(true);
      } else if (call.method == "remove") {
        values_.erase(call.arguments.at("key").get<std::string>());
        save();
        result->success(true);
      } else if (call.method == "clear") {
        values_ = Json::object();
        save();
        result->success(true);
      } else {
        result->notImplemented();
      }
    } catch (const std::exception& e) {
      result->error("preferences_error", e.what());
    }
  }

 private:
  // The file is read once; afterwards memory is the source.
  void load() {
    fs::path file = dataDirectory(dataDir_) / "shared_preferences.json";
    // The path is recomputed on every call. The file is read again only when the path differs from
    // the loaded one, as on the first call when file_ is empty, and the values held are dropped.
    if (file == file_) return;
    file_ = file;
    values_ = Json::object();
    std::ifstream in(file_);
    if (!in) return;
    Json stored = engine::tryParseJson(in);
    // A file that is missing or is not a JSON object leaves the store empty, and the next change
    // writes that store over it.
    if (stored.is_object()) values_ = std::move(stored);
  }
  // Written straight from the values: the text of a large cache is not built beside them.
  void save() {
    writeFileAtomically(file_, [this](std::ostream& out) { out << values_; });
  }

  const fs::path dataDir_;
  std::mutex mutex_;
  fs::path file_;
  Json values_ = Json::object();
};

}  // namespace

void registerSharedPreferencesPlugin(engine::PluginRegistrar& registrar, std::filesystem::path dataDir) {
  auto store = std::make_shared<PreferencesStore>(std::move(dataDir));
  registrar.addPlugin(store);
  std::weak_ptr<PreferencesStore> weak = store;
  engine::MethodChannel(packages::kSharedPreferencesChannel, registrar.messenger())
      .setMethodCallHandler([weak](engine::MethodCall call, const std::shared_ptr<engine::MethodResult>& result) {
        if (auto s = weak.lock())
          s->handle(std::move(call), result);
        else
          result->error("unavailable", "The preferences plugin has been removed");
      });
}

}  // namespace plugins
