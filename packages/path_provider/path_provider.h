#pragma once
#include <string>

#include "engine/runtime/future.h"

namespace packages {

inline constexpr const char* kPathProviderChannel = "plugins.vintrel/path_provider";

// The app's private temporary directory (its path, without a trailing separator).
engine::Future<std::string> getTemporaryDirectory();
// The app's own data directory, kept across restarts.
engine::Future<std::string> getApplicationDocumentsDirectory();

}  // namespace packages
