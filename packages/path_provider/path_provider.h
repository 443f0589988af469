#pragma once
#include <string>

#include "engine/channels/binary_messenger.h"
#include "engine/runtime/future.h"
#include "packages/path_provider/channel.h"

namespace packages {

// The app's private temporary directory (its path, without a trailing separator).
engine::Future<std::string> getTemporaryDirectory(engine::BinaryMessenger& messenger);
// The app's own data directory, kept across restarts.
engine::Future<std::string> getApplicationDocumentsDirectory(engine::BinaryMessenger& messenger);

}  // namespace packages
