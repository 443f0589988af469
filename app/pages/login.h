#pragma once
#include "app/prelude.h"
#include "engine/channels/binary_messenger.h"
#include "engine/ui/element.h"

namespace app {

// Shown above the fields after the server ended the session.
inline constexpr const char* kSessionEndedNotice =
    "Your session has ended. Sign in again to go on: the forms waiting to be sent are kept.";

// The sign-in screen: e-mail address, password, the sign-in button and the app's version. After the
// server ended the session it also says so.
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
