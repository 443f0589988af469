#pragma once
// The name of a plugin's channel, shared by the App-side package and the native plugin.

namespace packages {

// The link check.
inline constexpr const char* kConnectivityChannel = "plugins.vintrel/connectivity";
// The link changes.
inline constexpr const char* kConnectivityStatusChannel = "plugins.vintrel/connectivity_status";

}  // namespace packages
