#pragma once
#include "engine/channels/binary_messenger.h"
#include "packages/locator/get_it.h"

namespace app {

// The app's global service locator.
extern packages::GetIt& locator;

// Registers the AnalyticsService, on the run's messenger, as a lazily created single instance.
// Once per run: a second call fails because the type is already registered.
void setupLocator(engine::BinaryMessenger& messenger);

}  // namespace app
