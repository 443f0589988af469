#pragma once
// The name of a plugin's channel, shared by the App-side package and the native plugin.

namespace packages {

// The credential store.
inline constexpr const char* kSecureStorageChannel = "plugins.vintrel/secure_storage";

}  // namespace packages
