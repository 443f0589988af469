#pragma once
#include "engine/channels/plugin_registry.h"

namespace plugins {

// Push messaging on Linux: permission is always granted, the token is an opaque random text
// made once and kept in the credential store, and no message is ever delivered.
void registerFirebaseMessagingPlugin(engine::PluginRegistrar& registrar);

}  // namespace plugins
