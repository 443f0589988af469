#pragma once
// The name of a plugin's channel, shared by the App-side package and the native plugin.

namespace packages {

// The application directories.
inline constexpr const char* kPathProviderChannel = "plugins.vintrel/path_provider";

}  // namespace packages
