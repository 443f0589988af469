#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/BLoCs/app_bloc.h"
#include "app/BLoCs/bloc_provider.h"
#include "app/pages/form_page.h"
#include "engine/testing/widget_tester.h"
#include "engine/ui/ui.h"
#include "tests/support/app_screen.h"
#include "tests/support/service_fixture.h"

namespace testing_support {

namespace survey {
// Rows of the fixture's "Annual Site Survey", which holds every kind of question.
enum Row : size_t {
  kSite,
  kDate,
  kTime,
  kDateTime,
  kOwner,
  kAddress,
  kLevels,
  kNotes,
  kBasement,
  kBasementAccess,
  kConstruction,
  kContact,
  kRoof,
  kServices,
  kPhotos,
  kDefects,
  kAttendees,
  kSign,
};
}  // namespace survey

// The signed-in container on the dev server with the form screen pushed over a home page, as the forms
// list opens it, on a form of the server's fixture.
class FormScreenTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    container = &startApp();
    ASSERT_TRUE(signIn(*container));
    tester = std::make_unique<engine::ui::WidgetTester>(screen, engine::ui::Backends{.assets = assets});
    showApp(*tester, *container, engine::ui::text("forms list"));
  }
  void TearDown() override {
    tester.reset();
    ServiceTest::TearDown();
  }

  // Selects the fixture form and pushes the form screen.
  std::shared_ptr<app::FormData> openForm(const std::string& formId) {
    std::shared_ptr<app::FormData> chosen;
    for (const auto& f : *container->formsBloc->getForms())
      if (f->formId() == formId) chosen = f;
    EXPECT_TRUE(chosen) << "no fixture form " << formId;
    container->formsBloc->setSelectedForm(chosen);
    auto& navigator = engine::ui::Navigator::of(tester->element(engine::ui::find::byText("forms list")));
    unawaited(navigator.push(std::make_shared<engine::ui::MaterialPageRoute>(
        [](engine::ui::BuildContext&) { return std::make_shared<app::FormPage>(); })));
    tester->pumpAndSettle();
    return chosen;
  }
  app::FormsBloc& forms() { return *container->formsBloc; }
  std::shared_ptr<app::QuestionData> question(size_t index) { return forms().getSelectedForm()->questions().at(index); }
  template <class Kind>
  std::shared_ptr<Kind> record(size_t index) {
    return std::dynamic_pointer_cast<Kind>(question(index));
  }
  // The row of question `index` on the form screen.
  static engine::ui::Finder row(size_t index) {
    return engine::ui::find::byKey(engine::ui::ValueKey("question-" + std::to_string(index)));
  }
  static engine::ui::Finder inRow(size_t index, const engine::ui::Finder& what) {
    return engine::ui::find::descendant(row(index), what);
  }
  // Counts the redraw requests of the forms service from now on.
  void countRedraws() {
    redraws = std::make_shared<int>(0);
    auto counter = redraws;
    redrawSubscription = forms().statusStream().listen([counter](const bool&) { ++*counter; });
  }

  // The phone's portrait screen unless a test needs more.
  engine::ui::Size screen{390, 844};
  app::AppBloc* container = nullptr;
  std::unique_ptr<engine::ui::WidgetTester> tester;
  std::shared_ptr<int> redraws = std::make_shared<int>(0);
  engine::StreamSubscription redrawSubscription;
};

}  // namespace testing_support
