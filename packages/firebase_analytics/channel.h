#pragma once
// The name of a plugin's channel, shared by the App-side package and the native plugin.

namespace packages {

// The analytics events.
inline constexpr const char* kFirebaseAnalyticsChannel = "plugins.vintrel/firebase_analytics";

}  // namespace packages
