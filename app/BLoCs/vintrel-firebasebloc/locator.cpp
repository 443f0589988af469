/*
 * Holds the app-wide locator and the one AnalyticsService registration.
 */
#include "app/BLoCs/vintrel-firebasebloc/locator.h"

#include "app/BLoCs/vintrel-firebasebloc/firebase_analytics.h"

namespace app {

packages::GetIt& locator = packages::GetIt::instance();

bool setupLocator(engine::BinaryMessenger& messenger) {
  if (locator.isRegistered<AnalyticsService>()) return false;
  // Creation is lazy and captures the messenger by reference, so the messenger must outlive the
  // registration.
  locator.registerLazySingleton<AnalyticsService>(
      [&messenger] { return std::make_shared<AnalyticsService>(messenger); });
  return true;
}

void releaseLocator() { locator.unregister<AnalyticsService>(); }

}  // namespace app
