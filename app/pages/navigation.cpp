#include "app/pages/navigation.h"

#include "app/BLoCs/app_bloc.h"
#include "app/BLoCs/bloc_provider.h"
#include "app/pages/forms_page.h"
#include "app/pages/home.h"
#include "app/pages/login.h"
#include "engine/ui/async_builders.h"
#include "engine/ui/scaffold.h"
#if __has_include("app/pages/form_page.h")
#include "app/pages/form_page.h"
#define VINTREL_HAS_FORM_PAGE 1
#endif
#if __has_include("app/pages/submitted_forms_page.h")
#include "app/pages/submitted_forms_page.h"
#define VINTREL_HAS_SUBMITTED_FORMS_PAGE 1
#endif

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
#ifdef VINTREL_HAS_SUBMITTED_FORMS_PAGE
      return std::make_shared<SubmittedFormsPage>();
#else
      return empty();
#endif
    case Pages::Home:
      return std::make_shared<HomePage>();
    case Pages::Form:
#ifdef VINTREL_HAS_FORM_PAGE
      return std::make_shared<FormPage>();
#else
      return empty();
#endif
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
