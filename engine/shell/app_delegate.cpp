#include "engine/shell/app_delegate.h"

#include <cstdio>
#include <string>

#include "engine/shell/app_library.h"
#include "engine/shell/binding.h"
#include "engine/shell/engine.h"

namespace engine::shell {

const Settings& Application::settings() const { return engine_.settings(); }

EngineAppDelegate::~EngineAppDelegate() = default;

bool EngineAppDelegate::applicationDidFinishLaunchingWithOptions(Application&, const std::optional<Json>&) {
  // One developer-log line, so a run shows which plugins the App can reach, in their order.
  std::string names;
  for (const auto& name : registeredPlugins()) names += (names.empty() ? "" : ", ") + name;
  std::fprintf(stderr, "Plugins registered: %s\n", names.c_str());
  try {
    auto library = AppLibrary::open(appLibraryPath());
    appMain_ = library.runEntry();
    return true;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return false;
  }
}

}  // namespace engine::shell
