#pragma once
// The name of a plugin's channel, shared by the App-side package and the native plugin.

namespace packages {

// The analytics and push core.
inline constexpr const char* kFirebaseCoreChannel = "plugins.vintrel/firebase_core";

}  // namespace packages
