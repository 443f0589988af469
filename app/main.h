#pragma once
#include <string>

#include "app/BLoCs/run_services.h"
#include "app/prelude.h"
#include "engine/channels/binary_messenger.h"
#include "engine/runtime/settings.h"
#include "engine/ui/element.h"

namespace app {

// The API host of the production server, used when VINTREL_API_HOST is not set.
extern const char* const kProductionApiHost;

// The API host for this run: the VINTREL_API_HOST setting when set and not empty, else the
// production host.
std::string apiHostSetting(const engine::Settings& settings);

// The App's entry: prepares the engine, waits for the analytics and push core, runs MyApp. Its
// failures reach the returned future (see the definition for the check that misreads the name).
// NOLINTNEXTLINE(bugprone-exception-escape)
Future<void> main();

// The root view: the environment, the one service container (on the run's messenger and services), and the
// app shell with the home view, inside the provider that hands the container to every screen.
class MyApp : public engine::ui::StatelessView {
 public:
  MyApp(engine::BinaryMessenger& messenger, RunServices services)
      : messenger_(messenger), services_(std::move(services)) {}
  engine::ui::ViewPtr build(engine::ui::BuildContext& context) const override;

 private:
  engine::BinaryMessenger& messenger_;
  // Made once for the run by main(); the container and the image loader share them.
  RunServices services_;
};

}  // namespace app
