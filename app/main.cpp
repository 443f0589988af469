#include "app/main.h"

#include "app/BLoCs/app_bloc.h"
#include "app/BLoCs/bloc_provider.h"
#include "app/BLoCs/vintrel-firebasebloc/firebase_analytics.h"
#include "app/BLoCs/vintrel-firebasebloc/locator.h"
#include "app/pages/navigation.h"
#include "engine/shell/app_library.h"
#include "engine/shell/binding.h"
#include "engine/ui/app.h"
#include "packages/firebase_core/firebase_core.h"
#include "packages/http/http_client.h"
#include "packages/network_image/network_image_cache.h"

#ifndef VINTREL_PRODUCTION_API_HOST
#define VINTREL_PRODUCTION_API_HOST "api.vintrel.com"
#endif

namespace app {

using namespace engine::ui;

const char* const kProductionApiHost = VINTREL_PRODUCTION_API_HOST;

std::string apiHostSetting(const engine::Settings& settings) {
  return settings.apiHost.empty() ? std::string(kProductionApiHost) : settings.apiHost;
}

// The app library's entry, not the program's: as a coroutine, whatever it throws ends up in the
// future it returns, which clang-tidy 16 does not see from the name alone.
// NOLINTNEXTLINE(bugprone-exception-escape)
Future<void> main() {
  engine::shell::ensureInitialized();
  const engine::Settings& settings = engine::shell::settings();
  // The run's one transport, from its settings (the extra CA file, the body limit); the App object
  // owns it with the image loader, and both go with the view tree at shutdown.
  RunServices services{
      std::make_shared<packages::http::Transport>(packages::http::TransportOptions::fromSettings(settings)),
      engine::shell::assets()};
  services.probeHost = settings.probeHost;
  engine::BinaryMessenger& messenger = engine::shell::messenger();
  co_await packages::Firebase::initializeApp(messenger);
  auto transport = services.transport;
  engine::shell::runApp(std::make_shared<MyApp>(messenger, std::move(services)),
                        // clang-tidy 16 takes the closure's implicit copy constructor for a coroutine parameter.
                        // NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters)
                        [transport](std::shared_ptr<const ImageDecoder> decoder) {
                          const engine::Settings& settings = engine::shell::settings();
                          return std::make_shared<packages::NetworkImageCache>(
                              packages::NetworkImageCache::directoryFor(settings), std::move(decoder), transport);
                        });
}

ViewPtr MyApp::build(BuildContext&) const {
  const engine::Settings& settings = engine::shell::settings();
  Environment environment("Dev", apiHostSetting(settings));
  environment.printEnvironment();
  auto appBloc = std::make_shared<AppBloc>(messenger_, environment, services_);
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
