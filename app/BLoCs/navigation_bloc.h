#pragma once
#include <string>

#include "app/BLoCs/bloc.h"
#include "app/prelude.h"
#include "engine/ui/element.h"

namespace app {

// The top-level pages, in declaration order.
enum class Pages { Login, Home, Onboarding, Forms, Form, SubmittedForms, SubmittedForm };

// "Pages.Forms" and so on.
std::string toString(Pages page);

// The navigation state: the page stream decides which top-level screen the home view shows.
// It keeps no current page of its own.
class NavBloc : public Bloc {
 public:
  void setPage(Pages page) { pageController_.add(page); }
  void setContext(engine::ui::BuildContext* context) { contextController_.add(context); }
  Stream<Pages> pageStream() const { return pageController_.stream(); }
  void dispose() override;

 private:
  StreamController<engine::ui::BuildContext*> contextController_ =
      StreamController<engine::ui::BuildContext*>::broadcast();
  StreamController<Pages> pageController_ = StreamController<Pages>::broadcast();
};

}  // namespace app
