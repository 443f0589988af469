#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "app/BLoCs/app_bloc.h"
#include "app/BLoCs/bloc_provider.h"
#include "app/pages/form_page.h"
#include "app/pages/forms_page.h"
#include "app/pages/login.h"
#include "engine/runtime/log.h"
#include "engine/testing/widget_tester.h"
#include "engine/ui/ui.h"
#include "tests/support/service_fixture.h"

namespace {

namespace ui = engine::ui;
using engine::Json;
using ui::find::byKey;
using ui::find::byText;

const std::string kQueued = "Site check\nSet to submit in the background.\n ";
constexpr int kLateMs = 700;

// What goes while a screen's call waits: the screen alone (its route is popped, the container
// stays), or the whole app with its container, as at the end of a run.
enum class Goes { screen, container };

class SuspendedTeardownTest;

// One screen whose call is left waiting: what it needs first, and the user's step that starts it.
struct Case {
  std::string name;
  bool signedIn;
  std::function<ui::ViewPtr()> screen;
  std::function<void(SuspendedTeardownTest&)> start;
};

// A container owned as the app owns it, by its provider alone, with `screen` pushed over a home
// page; the test holds the container weakly, to see it go.
class SuspendedTeardownTest : public testing_support::ServiceTest,
                              public ::testing::WithParamInterface<std::tuple<Case, Goes>> {
 public:
  void SetUp() override {
    ServiceTest::SetUp();
    auto owned = std::make_shared<app::AppBloc>(messenger, app::Environment("Dev", server->host()), services());
    container = owned;
    if (std::get<0>(GetParam()).signedIn) {
      ASSERT_TRUE(signIn(*owned));
    }
    tester = std::make_unique<ui::WidgetTester>();
    tester->pumpWidget(ui::make<app::BlocProvider<app::AppBloc>>(
        {.child = ui::make<ui::MaterialApp>({.home = ui::text("home")}), .bloc = std::move(owned)}));
  }
  void TearDown() override {
    tester.reset();
    ServiceTest::TearDown();
  }

  app::AppBloc& bloc() { return *container.lock(); }
  devserver::DevServer& devServer() { return *server; }
  testing_support::FakeConnectivityPlugin& link() { return *connectivity; }
  // From the form page: DONE, a stroke on the signature sheet, and its Done.
  void signAndFinish() {
    tester->tap(byText("DONE"));
    tester->pumpAndSettle();
    ASSERT_TRUE(tester->exists(byText("Please Sign")));
    tester->drag(ui::find::byType<ui::Signature>(), {120, 30});
    tester->pump();
    tester->tap(byText("Done"));
  }
  void push(std::function<ui::ViewPtr()> screen) {
    home = tester->element(byText("home")).weak();
    unawaited(ui::Navigator::of(*home.lock())
                  .push(std::make_shared<ui::MaterialPageRoute>(
                      [screen](ui::BuildContext&) -> ui::ViewPtr { return screen(); })));
    tester->pumpAndSettle();
  }
  // Runs the loop on real time, so that late answers and the work after them come in.
  void letLateAnswersArrive() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLateMs + 800);
    while (std::chrono::steady_clock::now() < until) {
      loop->runUntilIdle();
      if (tester) tester->pump();
      loop->waitForPost(std::chrono::milliseconds(25));
    }
    settle();
  }

  std::weak_ptr<app::AppBloc> container;
  std::weak_ptr<ui::BuildContext> home;  // under the pushed screen, where it is not found by its text
  std::unique_ptr<ui::WidgetTester> tester;
};

Json question(const std::string& id, const std::string& kind, bool required, Json dataType = nullptr) {
  return Json{{"question_id", id},     {"description", "About " + id}, {"question_type", kind},
              {"position", 0},         {"dependencies", nullptr},      {"answer_hint", nullptr},
              {"data_type", dataType}, {"required", required}};
}

// A finished form the dev server publishes, with one answered question and its sign question.
std::shared_ptr<app::FormData> finishedForm() {
  auto form = std::make_shared<app::FormData>(app::FormData::fromJson(
      Json{{"form_id", "fire_door_inspection"},
           {"form_name", "Site check"},
           {"form_type", "single_page"},
           {"sections", Json::array()},
           {"questions",
            Json::array({question("notes", "text", true), question("sign", "sign", true, Json{{"Date", "date"}})})}}));
  form->questions()[0]->answer = "All doors close";
  return form;
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
void PrintTo(Goes goes, std::ostream* os) { *os << (goes == Goes::screen ? "the screen goes" : "the container goes"); }

const Case kCases[] = {
    {"FormsListCardTap", true, [] { return std::make_shared<app::FormsPage>(); },
     [](SuspendedTeardownTest& t) {
       // The card's own pull of the list waits on the server.
       t.devServer().setBehaviour("/forms", testing_support::answerLate(kLateMs));
       t.tester->tap(byKey(ui::ValueKey("form_0_text")));
     }},
    {"SignIn", false, [] { return std::make_shared<app::Login>(); },
     [](SuspendedTeardownTest& t) {
       t.devServer().setBehaviour("/users/login", testing_support::answerLate(kLateMs));
       auto user = testing_support::fixtureUser();
       t.tester->enterText(byKey(ui::ValueKey("enter-email-address")), user.email);
       t.tester->enterText(byKey(ui::ValueKey("enter-password")), user.password);
       t.tester->hideKeyboard();
       t.tester->pump();
       t.tester->tap(byText("Login"));
     }},
    {"SideMenuSignOut", true, [] { return std::make_shared<app::FormsPage>(); },
     [](SuspendedTeardownTest& t) {
       t.tester->state<ui::ScaffoldState>(ui::find::byIcon(ui::IconData::refresh).first()).openDrawer();
       t.tester->pump();
       // The queue is read first: the tap leaves the sign-out waiting on the database.
       t.tester->tap(byText("Logout"));
     }},
    {"SignatureSubmit", true, [] { return std::make_shared<app::FormPage>(); },
     [](SuspendedTeardownTest& t) {
       t.link().setLink("none");
       t.signAndFinish();
       if (::testing::Test::HasFatalFailure()) return;
       // The form is queued and the submit waits on its message.
       ASSERT_TRUE(t.tester->pumpUntil([&] { return t.tester->exists(byText(kQueued)); }));
     }},
    {"QueuedFormSending", true, [] { return std::make_shared<app::FormPage>(); },
     [](SuspendedTeardownTest& t) {
       // Online: the queue sends the form at once, and its submit waits on the server.
       t.devServer().setBehaviour("/submit", testing_support::answerLate(kLateMs));
       t.signAndFinish();
       if (::testing::Test::HasFatalFailure()) return;
       ASSERT_TRUE(t.tester->pumpUntil([&] {
         for (const auto& r : t.devServer().requests())
           if (r.path == "/submit") return true;
         return false;
       }));
     }},
};

// The screen's call is left waiting, then the screen or the whole app goes, then the answer comes:
// the call ends without a word, and nothing it would have done shows.
TEST_P(SuspendedTeardownTest, TheCallEndsQuietlyWhenWhatItServesHasGone) {
  const auto& [c, goes] = GetParam();
  if (c.name == "SignatureSubmit" || c.name == "QueuedFormSending") bloc().formsBloc->setSelectedForm(finishedForm());
  push(c.screen);
  engine::OutputCapture out;
  c.start(*this);
  if (HasFatalFailure()) return;
  if (goes == Goes::screen) {
    // Popped and rebuilt at once, before the loop turns: the screen is out of the tree.
    ui::Navigator::of(*home.lock()).popUntil(ui::isFirstRoute);
    tester->root().flush();
  } else {
    // The provider owns the container: the app's views going take it with them.
    tester.reset();
    ASSERT_TRUE(container.expired()) << "the container outlived its provider";
  }
  letLateAnswersArrive();

  if (goes == Goes::screen) {
    EXPECT_FALSE(out.contains("Unhandled exception")) << out.all();
    tester->pumpAndSettle();
    EXPECT_TRUE(tester->exists(byText("home")));
    EXPECT_FALSE(tester->exists(ui::find::byType<ui::Dialog>())) << tester->dumpTree();
    EXPECT_FALSE(tester->exists(ui::find::byType<app::FormPage>())) << tester->dumpTree();
    EXPECT_FALSE(tester->exists(ui::find::byType<app::FormsPage>())) << tester->dumpTree();
    EXPECT_FALSE(tester->exists(ui::find::byType<app::Login>())) << tester->dumpTree();
  }
}

INSTANTIATE_TEST_SUITE_P(Screens, SuspendedTeardownTest,
                         ::testing::Combine(::testing::ValuesIn(kCases),
                                            ::testing::Values(Goes::screen, Goes::container)),
                         [](const auto& info) {
                           return std::get<0>(info.param).name +
                                  (std::get<1>(info.param) == Goes::screen ? "_ScreenGoes" : "_ContainerGoes");
                         });

}  // namespace
