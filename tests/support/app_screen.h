#pragma once
#include <memory>

#include "app/BLoCs/app_bloc.h"
#include "app/BLoCs/bloc_provider.h"
#include "engine/testing/widget_tester.h"
#include "engine/ui/ui.h"

namespace testing_support {

// Shows `home` in the app's material shell under the container's provider, as the App's root view
// does; the test keeps the container alive.
inline void showApp(engine::ui::WidgetTester& tester, app::AppBloc& container, engine::ui::ViewPtr home) {
  auto shared = std::shared_ptr<app::AppBloc>(&container, [](app::AppBloc*) {});
  tester.pumpWidget(engine::ui::make<app::BlocProvider<app::AppBloc>>(
      {.child = engine::ui::make<engine::ui::MaterialApp>({.home = std::move(home)}), .bloc = shared}));
}

}  // namespace testing_support
