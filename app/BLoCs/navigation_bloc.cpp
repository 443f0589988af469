/*
 * Gives each page its printable name and closes both navigation streams when the bloc is disposed.
 */
#include "app/BLoCs/navigation_bloc.h"

namespace app {

std::string toString(Pages page) {
  switch (page) {
    case Pages::Login:
      return "Pages.Login";
    case Pages::Home:
      return "Pages.Home";
    case Pages::Onboarding:
      return "Pages.Onboarding";
    case Pages::Forms:
      return "Pages.Forms";
    case Pages::Form:
      return "Pages.Form";
    case Pages::SubmittedForms:
      return "Pages.SubmittedForms";
    case Pages::SubmittedForm:
      return "Pages.SubmittedForm";
  }
  // Reached only by a value outside the listed enumerators, such as one cast from an integer.
  return "Pages.?";
}

void NavBloc::dispose() {
  contextController_.close();
  pageController_.close();
}

}  // namespace app
