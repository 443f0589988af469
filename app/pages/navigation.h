#pragma once
#include "app/BLoCs/navigation_bloc.h"
#include "engine/ui/element.h"

namespace app {

// The home view of the app shell: shows the screen of the latest page on the navigation
// service's page stream, the sign-in screen until the first one. While nobody is signed in it
// shows the sign-in screen whatever page is asked for.
class Navigation : public engine::ui::StatelessView {
 public:
  Navigation() = default;
  engine::ui::ViewPtr build(engine::ui::BuildContext& context) const override;

  // A new view of the screen that belongs to the page; nothing for Onboarding.
  static engine::ui::ViewPtr screenFor(Pages page);
};

}  // namespace app
