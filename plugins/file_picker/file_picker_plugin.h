#pragma once
#include <optional>
#include <string>

#include "engine/channels/plugin_registry.h"

namespace plugins {

// File picking on "plugins.vintrel/file_picker": "pickFiles" opens the desktop's file chooser
// (see native_chooser.h) and answers a list of {path, name, size}, or null when the user
// cancelled. Only paths cross the channel: asking for the files' contents is refused. `pickFiles`
// is the run's scripted answer (engine::Settings::pickFiles; see chooseFiles).
void registerFilePickerPlugin(engine::PluginRegistrar& registrar, std::optional<std::string> pickFiles);

}  // namespace plugins
