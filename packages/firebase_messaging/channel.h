#pragma once
// The name of a plugin's channel, shared by the App-side package and the native plugin.

namespace packages {

// The push-messaging methods.
inline constexpr const char* kFirebaseMessagingChannel = "plugins.vintrel/firebase_messaging";
// The push messages as they arrive.
inline constexpr const char* kFirebaseMessagingMessagesChannel = "plugins.vintrel/firebase_messaging/messages";

}  // namespace packages
