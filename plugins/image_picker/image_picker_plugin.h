#pragma once
#include <optional>
#include <string>

#include "engine/channels/plugin_registry.h"

namespace plugins {

// Photos on "plugins.vintrel/image_picker": "pickImage" answers the path of one image, or null
// when the user cancelled. The Linux host has no camera, so both sources open the desktop's file
// chooser (see native_chooser.h). Resizing and recompression are not offered: the options must
// be null. `pickFiles` is the run's scripted answer (engine::Settings::pickFiles; see chooseFiles).
void registerImagePickerPlugin(engine::PluginRegistrar& registrar, std::optional<std::string> pickFiles);

}  // namespace plugins
