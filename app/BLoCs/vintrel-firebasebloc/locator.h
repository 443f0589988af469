#pragma once
#include "packages/locator/get_it.h"

namespace app {

// The app's global service locator.
extern packages::GetIt& locator;

// Registers the AnalyticsService as a lazily created single instance. Once per run: a second
// call fails because the type is already registered.
void setupLocator();

}  // namespace app
