#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace plugins {

// The link kinds the app cares about, as the channel names them.
inline constexpr const char* kLinkWifi = "wifi";
inline constexpr const char* kLinkMobile = "mobile";
inline constexpr const char* kLinkNone = "none";

// Reads the machine's network interfaces under `netRoot` (normally /sys/class/net). A wireless
// interface that is up is Wi-Fi, a WWAN interface that is up is mobile, and any other
// non-loopback interface that is up counts as Wi-Fi too, so a desktop on a wired link is not
// taken for offline. Wi-Fi wins when both kinds are up; nothing up is "none".
std::string readLinkState(const std::filesystem::path& netRoot);

// The forced link (the VINTREL_CONNECTIVITY setting) when one is given: "wifi", "mobile" or
// "none". Fails with std::invalid_argument for any other value.
std::optional<std::string> forcedLinkState(const std::optional<std::string>& forced);

}  // namespace plugins
