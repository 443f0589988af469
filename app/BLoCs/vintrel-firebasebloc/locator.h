#pragma once
#include "engine/channels/binary_messenger.h"
#include "packages/locator/get_it.h"

namespace app {

// The app's global service locator.
extern packages::GetIt& locator;

// Registers the AnalyticsService, on the given messenger, as a lazily created single instance, unless
// one is registered already; returns whether it registered. The first of several containers alive at
// once registers, the others use its service; the one that registered takes it out
// (releaseLocator) when it goes, so the next container registers its own.
bool setupLocator(engine::BinaryMessenger& messenger);
void releaseLocator();

}  // namespace app
