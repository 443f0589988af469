#pragma once
#include "engine/channels/plugin_registry.h"

namespace plugins {

// File picking on "plugins.vintrel/file_picker": "pickFiles" opens the desktop's file chooser
// (see native_chooser.h) and answers a list of {path, name, size}, or null when the user
// cancelled. Only paths cross the channel: asking for the files' contents is refused.
void registerFilePickerPlugin(engine::PluginRegistrar& registrar);

}  // namespace plugins
