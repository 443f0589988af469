#include "app/main.h"

#include <cstdlib>

#include "app/BLoCs/app_bloc.h"
#include "app/BLoCs/bloc_provider.h"
#include "app/BLoCs/vintrel-firebasebloc/firebase_analytics.h"
#include "app/BLoCs/vintrel-firebasebloc/locator.h"
#include "app/pages/navigation.h"
#include "engine/shell/app_library.h"
#include "engine/shell/binding.h"
#include "engine/ui/app.h"
#include "packages/firebase_core/firebase_core.h"
#include "packages/network_image/network_image_cache.h"

#ifndef VINTREL_PRODUCTION_API_HOST
#define VINTREL_PRODUCTION_API_HOST "api.vintrel.com"
#endif

namespace app {

using namespace engine::ui;

const char* const kProductionApiHost = VINTREL_PRODUCTION_API_HOST;

std::string apiHostSetting() {
  const char* host = std::getenv("VINTREL_API_HOST");
  return host && *host ? std::string(host) : std::string(kProductionApiHost);
}

Future<void> main() {
  engine::shell::ensureInitialized();
  co_await packages::Firebase::initializeApp();
  engine::shell::runApp(std::make_shared<MyApp>(), [](std::shared_ptr<const ImageDecoder> decoder) {
    return std::make_shared<packages::NetworkImageCache>(packages::NetworkImageCache::defaultDirectory(),
                                                         std::move(decoder));
  });
}

ViewPtr MyApp::build(BuildContext&) const {
  Environment environment("Dev", apiHostSetting());
  environment.printEnvironment();
  auto appBloc = std::make_shared<AppBloc>(environment);
  auto observer = locator.get<AnalyticsService>()->getAnalyticsObserver();
  MaterialApp::Props shell;
  shell.title = "Vintrel";
  shell.home = std::make_shared<Navigation>();
  shell.navigatorObservers = {observer};
  shell.theme = ThemeData::fromPrimary(Color(0xFF2196F3));
  shell.debugShowCheckedModeBanner = false;
  return make<BlocProvider<AppBloc>>({make<MaterialApp>(std::move(shell)), appBloc});
}

}  // namespace app

VINTREL_APP_ENTRY(app::main)
