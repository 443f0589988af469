#pragma once
// The name of a plugin's channel, shared by the App-side package and the native plugin.

namespace packages {

// The file picker.
inline constexpr const char* kFilePickerChannel = "plugins.vintrel/file_picker";

}  // namespace packages
