/*
 * Records analytics calls as JSON lines. Each supported method builds one object, and append
 * stamps it with the wall-clock time in milliseconds and adds it to analytics/events.jsonl under
 * the data directory, creating the folder and the owner-only file first. Failures, including
 * missing arguments, are answered as analytics_error.
 */
#include "plugins/firebase_analytics/firebase_analytics_plugin.h"

#include <chrono>
#include <fstream>
#include <mutex>

#include "engine/channels/method_channel.h"
#include "packages/firebase_analytics/channel.h"
#include "plugins/common/directories.h"

namespace plugins {
namespace {

using engine::Json;

void append(const std::filesystem::path& dataDir, Json line) {
  // A single lock is shared by every append in the process, so lines from concurrent calls never
  // mix within the file.
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  line["time_ms"] =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  auto file = analyticsLogFile(dataDir);
  ensurePrivateDirectory(file.parent_path());
  // The events carry the user's e-mail address.
  ensurePrivateFile(file);
  // Append mode opens the file that ensurePrivateFile just made, so its owner-only mode is kept.
  std::ofstream out(file, std::ios::app);
  out << line.dump() << '\n';
  if (!out) throw std::runtime_error("Cannot append to " + file.string());
}

}  // namespace

std::filesystem::path analyticsLogFile(const std::filesystem::path& dataDir) {
  return dataDirectory(dataDir) / "analytics" / "events.jsonl";
}

void registerFirebaseAnalyticsPlugin(engine::PluginRegistrar& registrar, std::filesystem::path dataDir) {
  engine::MethodChannel(packages::kFirebaseAnalyticsChannel, registrar.messenger())
      .setMethodCallHandler([dataDir = std::move(dataDir)](const engine::MethodCall& call,
                                                           const std::shared_ptr<engine::MethodResult>& result) {
        try {
          const auto& a = call.arguments;
          // a.at throws when a required argument is missing, and the catch below turns that into
          // an error; parameters default to an empty object.
          if (call.method == "logEvent")
            append(dataDir, {{"event", a.at("name")}, {"parameters", a.value("parameters", Json::object())}});
          else if (call.method == "setUserId")
            append(dataDir, {{"user_id", a.at("userId")}});
          else if (call.method == "setCurrentScreen")
            append(dataDir, {{"screen_name", a.at("screenName")}});
          else
            return result->notImplemented();
          result->success();
        } catch (const std::exception& e) {
          result->error("analytics_error", e.what());
        }
      });
}

}  // namespace plugins
