#pragma once
#include <optional>
#include <string>
#include <vector>

namespace plugins {

// Lets the user choose files with the desktop's file chooser (zenity) and blocks until the
// chooser closes; nullopt when the user cancelled. For scripted runs and tests `scripted` (the
// VINTREL_PICK_FILES setting, engine::Settings::pickFiles) names the files to return instead (a
// ':'-separated list; empty means cancel). Fails when neither the setting nor a chooser is
// available, or the chooser fails.
std::optional<std::vector<std::string>> chooseFiles(const std::string& title, bool multiple,
                                                    const std::optional<std::string>& scripted);

}  // namespace plugins
