#include "app/BLoCs/vintrel-firebasebloc/locator.h"

#include "app/BLoCs/vintrel-firebasebloc/firebase_analytics.h"

namespace app {

packages::GetIt& locator = packages::GetIt::instance();

void setupLocator() {
  locator.registerLazySingleton<AnalyticsService>([] { return std::make_shared<AnalyticsService>(); });
}

}  // namespace app
