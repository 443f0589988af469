/*
 * Turns each page on the navigation service's stream into a new screen view inside a scaffold.
 * `screenFor` maps a page to its screen, and `build` listens to the stream. The sign-in screen is
 * shown before any page arrives and whenever nobody is signed in.
 */
#include "app/pages/navigation.h"

#include "app/BLoCs/app_bloc.h"
#include "app/BLoCs/bloc_provider.h"
#include "app/pages/form_page.h"
#include "app/pages/forms_page.h"
#include "app/pages/home.h"
#include "app/pages/login.h"
#include "app/pages/submitted_forms_page.h"
#include "engine/ui/async_builders.h"
#include "engine/ui/scaffold.h"

namespace app {

using namespace engine::ui;

ViewPtr Navigation::screenFor(Pages page) {
  switch (page) {
    case Pages::Login:
      return std::make_shared<Login>();
    // SubmittedForm has no screen of its own, so it shows the forms list.
    case Pages::Forms:
    case Pages::SubmittedForm:
      return std::make_shared<FormsPage>();
    case Pages::SubmittedForms:
      return std::make_shared<SubmittedFormsPage>();
    case Pages::Home:
      return std::make_shared<HomePage>();
    case Pages::Form:
      return std::make_shared<FormPage>();
    // Onboarding falls through to empty(), as does any value outside the listed cases.
    case Pages::Onboarding:
      break;
  }
  return empty();
}

ViewPtr Navigation::build(BuildContext& context) const {
  auto& container = BlocProvider<AppBloc>::of(context);
  auto& navBloc = *container.navBloc;
  // The navigation service is handed this context on every build, before the stream is listened
  // to.
  navBloc.setContext(&context);
  const LoginBloc* login = container.loginBloc.get();
  return make<Scaffold>(
      {.body = make<StreamBuilder<Pages>>(
           {navBloc.pageStream(), Pages::Login, [login](BuildContext&, const AsyncSnapshot<Pages>& snapshot) {
              // Nobody signed in: whatever is asked for, only the sign-in screen.
              if (login->getStatus() != Status::Authenticated) return screenFor(Pages::Login);
              return screenFor(snapshot.data.value_or(Pages::Login));
            }})});
}

}  // namespace app
