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
    case Pages::Forms:
    case Pages::SubmittedForm:
      return std::make_shared<FormsPage>();
    case Pages::SubmittedForms:
      return std::make_shared<SubmittedFormsPage>();
    case Pages::Home:
      return std::make_shared<HomePage>();
    case Pages::Form:
      return std::make_shared<FormPage>();
    case Pages::Onboarding:
      break;
  }
  return empty();
}

ViewPtr Navigation::build(BuildContext& context) const {
  auto& navBloc = *BlocProvider<AppBloc>::of(context).navBloc;
  navBloc.setContext(&context);
  return make<Scaffold>({.body = make<StreamBuilder<Pages>>({navBloc.pageStream(), Pages::Login,
                                                             [](BuildContext&, const AsyncSnapshot<Pages>& snapshot) {
                                                               return screenFor(snapshot.data.value_or(Pages::Login));
                                                             }})});
}

}  // namespace app
