#pragma once
#include <memory>
#include <string>

#include "engine/runtime/settings.h"
#include "engine/ui/image.h"
#include "packages/dns/dns.h"
#include "packages/http/http_client.h"

namespace app {

// What the run hands the service container beside its messenger, each made once for the run by its
// owner (the App object; a test, its own): the HTTP transport the REST client and the image loader
// share, the asset bundle the build manifest is read from, and the resolver the internet probe
// looks its host up with, and the host it looks up (the run's engine::Settings::probeHost).
struct RunServices {
  std::shared_ptr<packages::http::Transport> transport;
  std::shared_ptr<const engine::ui::AssetBundle> assets;
  packages::HostResolver resolver = packages::resolveWithGetaddrinfo;
  std::string probeHost = engine::Settings{}.probeHost;
};

}  // namespace app
