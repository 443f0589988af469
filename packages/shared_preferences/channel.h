#pragma once
// The name of a plugin's channel, shared by the App-side package and the native plugin.

namespace packages {

// The key-value preferences.
inline constexpr const char* kSharedPreferencesChannel = "plugins.vintrel/shared_preferences";

}  // namespace packages
