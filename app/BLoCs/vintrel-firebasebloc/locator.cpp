#include "app/BLoCs/vintrel-firebasebloc/locator.h"

#include "app/BLoCs/vintrel-firebasebloc/firebase_analytics.h"

namespace app {

packages::GetIt& locator = packages::GetIt::instance();

void setupLocator(engine::BinaryMessenger& messenger) {
  locator.registerLazySingleton<AnalyticsService>(
      [&messenger] { return std::make_shared<AnalyticsService>(messenger); });
}

}  // namespace app
