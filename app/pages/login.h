#pragma once
#include "app/prelude.h"
#include "engine/channels/binary_messenger.h"
#include "engine/ui/element.h"

namespace app {

// The sign-in screen: e-mail address, password, the sign-in button and the app's version.
class Login : public engine::ui::StatefulView {
 public:
  Login() = default;
  std::unique_ptr<engine::ui::State> createState() const override;
};

// Asks for the camera and location permissions in turn; the answers change nothing and a
// failing step ends the steps silently.
Future<void> checkPerm(engine::BinaryMessenger& messenger);

// "Version: " and the "version" of the build manifest's text; "Version: Unknown" without one.
std::string versionLabel(const std::optional<std::string>& manifest);

}  // namespace app
