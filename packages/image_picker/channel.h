#pragma once
// The name of a plugin's channel, shared by the App-side package and the native plugin.

namespace packages {

// The image picker.
inline constexpr const char* kImagePickerChannel = "plugins.vintrel/image_picker";

}  // namespace packages
