/*
 * Answers initializeApp by reading a JSON settings file and returning it as the options of an app
 * named "[DEFAULT]". By default the file is assets/firebase_app.json beside the running
 * executable. The file is read again on every call, and a missing file, or content that is not an
 * object with a project_id, is answered as an error.
 */
#include "plugins/firebase_core/firebase_core_plugin.h"

#include <fstream>
#include <iterator>

#include "engine/channels/method_channel.h"
#include "packages/firebase_core/channel.h"

namespace plugins {
namespace {

std::filesystem::path defaultSettingsFile() {
  std::error_code ec;
  // If the link cannot be read, the path is empty and the result is the relative
  // assets/firebase_app.json, resolved against the working directory.
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return exe.parent_path() / "assets" / "firebase_app.json";
}

}  // namespace

void registerFirebaseCorePlugin(engine::PluginRegistrar& registrar, std::filesystem::path settingsFile) {
  if (settingsFile.empty()) settingsFile = defaultSettingsFile();
  engine::MethodChannel(packages::kFirebaseCoreChannel, registrar.messenger())
      .setMethodCallHandler(
          [settingsFile](const engine::MethodCall& call, const std::shared_ptr<engine::MethodResult>& result) {
            if (call.method != "initializeApp") return result->notImplemented();
            std::ifstream in(settingsFile);
            if (!in)
              return result->error("settings-missing",
                                   "The analytics and push settings file is missing: " + settingsFile.string());
            // The whole file is read into one text before parsing.
            const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            engine::Json settings = engine::tryParseJson(text);
            if (!settings.is_object() || !settings.contains("project_id"))
              return result->error("settings-invalid",
                                   "The analytics and push settings file is not a settings object with a project_id: " +
                                       settingsFile.string());
            result->success({{"name", "[DEFAULT]"}, {"options", settings}});
          });
}

}  // namespace plugins
