/*
 * Tests the app's screens on the real container and dev server, after plain checks of the input
 * validators, version label and form status text. PagesTest starts the app, shows it with a
 * Navigation in a phone-sized WidgetTester, and offers helpers to sign in by typing and tapping or
 * through the service, open the side menu and take optional screenshots. The widget tests cover
 * the sign-in screen, keyboard focus, the page switch, the menu, logout with and without queued
 * forms, the forms list, refresh and card taps. EndedSessionTest builds on PagesTest to reach a
 * server-ended session with a form queued offline. Waits are pumpUntil loops that pump frames
 * until a condition holds.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/BLoCs/app_bloc.h"
#include "app/BLoCs/bloc_provider.h"
#include "app/common/input_field_validators.h"
#include "app/common/sidebar.h"
#include "app/dataTypes/cached_submission.h"
#include "app/pages/form_page.h"
#include "app/pages/forms_page.h"
#include "app/pages/home.h"
#include "app/pages/login.h"
#include "app/pages/navigation.h"
#include "app/pages/submitted_forms_page.h"
#include "engine/testing/widget_tester.h"
#include "engine/ui/ui.h"
#include "tests/support/app_screen.h"
#include "tests/support/service_fixture.h"

namespace {

namespace ui = engine::ui;
using app::Pages;
using app::Status;
using ui::find::byKey;
using ui::find::byText;
using ui::find::byType;

// An email only needs an "@", even on its own. A password needs eight characters counted as
// letters, so eight two-byte letters pass and seven fail.
TEST(InputValidatorsTest, EmailNeedsAnAtSignAndPasswordsEightCharacters) {
  struct Case {
    std::string text;
    bool emailValid, passwordValid;
  };
  const std::vector<Case> cases = {
      {"inspector@example.com", true, true},
      {"@", true, false},
      {"inspector", false, true},
      {"", false, false},
      {"1234567", false, false},
      {"12345678", false, true},
      {"éééééééé", false, true},
      {"ééééééé", false, false},  // letters, not bytes
  };
  for (const auto& c : cases) {
    auto email = app::emailTextFieldValidator(c.text);
    auto password = app::passwordTextFieldValidator(c.text);
    EXPECT_EQ(!email.has_value(), c.emailValid) << c.text;
    EXPECT_EQ(!password.has_value(), c.passwordValid) << c.text;
    // Whatever message a failure returns must be exactly this text; a valid text returns nullopt.
    EXPECT_EQ(email.value_or("Invalid email input"), "Invalid email input");
    EXPECT_EQ(password.value_or("Password must contain 8 or more characters."),
              "Password must contain 8 or more characters.");
  }
}

TEST(VersionLabelTest, TheManifestsVersionOrUnknown) {
  // The label shows the manifest's version value. No manifest, no version key, or text that does
  // not parse all give "Version: Unknown".
  EXPECT_EQ(app::versionLabel("name: x\nversion: 1.4.2+17\n"), "Version: 1.4.2+17");
  EXPECT_EQ(app::versionLabel(std::nullopt), "Version: Unknown");
  EXPECT_EQ(app::versionLabel("name: x\n"), "Version: Unknown");
  EXPECT_EQ(app::versionLabel("[unclosed"), "Version: Unknown");
}

TEST(FormStatusTextTest, OnlyTheExactSinglePageType) {
  // Only the exact lowercase "single_page" gives "Single Page". Other capitalisation, an empty
  // string, no value or another type all give "Invalid Status".
  EXPECT_EQ(app::formStatusText("single_page"), "Single Page");
  for (std::optional<std::string> other : {std::optional<std::string>("Single_Page"), std::optional<std::string>(""),
                                           std::optional<std::string>(), std::optional<std::string>("multi_page")})
    EXPECT_EQ(app::formStatusText(other), "Invalid Status");
}

// The real container on the dev server with the app shell and the page switch.
class PagesTest : public testing_support::ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    container = &startApp();
    // A phone-sized surface whose assets come from the fixture, so the version label can read the
    // manifest.
    tester = std::make_unique<ui::WidgetTester>(ui::Size{390, 844}, ui::Backends{.assets = assets});
    testing_support::showApp(*tester, *container, std::make_shared<app::Navigation>());
  }
  void TearDown() override {
    // Destroys the tester first, while the container it shows still exists.
    tester.reset();
    ServiceTest::TearDown();
  }
  // Pumps one frame before each check, so the tree shows whatever loop work ran in between.
  bool pumpUntilShown(const ui::Finder& f) {
    return pumpUntil([&] {
      tester->pump();
      return tester->exists(f);
    });
  }
  template <class Page>
  bool showing() {
    return tester->exists(ui::find::byType<Page>());
  }
  // Fills both fields by their keys, hides the keyboard and taps Login, pumping after each step.
  // Validation messages are in the tree when this returns.
  void signInOnScreen(const std::string& email, const std::string& password) {
    tester->enterText(byKey(ui::ValueKey("enter-email-address")), email);
    tester->enterText(byKey(ui::ValueKey("enter-password")), password);
    tester->hideKeyboard();
    tester->pump();
    tester->tap(byText("Login"));
    tester->pump();
  }
  // Signs in through the service and waits for the forms list.
  void signInToForms() {
    ASSERT_TRUE(signIn(*container));
    // On failure, prints the widget tree to help diagnose it.
    ASSERT_TRUE(pumpUntilShown(byKey(ui::ValueKey("select_form_list")))) << tester->dumpTree();
  }
  void openMenu() {
    // Opens the drawer of the Scaffold above the first refresh icon, the one in the forms list's
    // bar.
    tester->state<ui::ScaffoldState>(ui::find::byIcon(ui::IconData::refresh).first()).openDrawer();
    tester->pump();
  }
  // Pictures for the README, made only when scripts/screenshots asks for them.
  void shoot(const std::string& name) {
    // Does nothing unless the variable names a directory.
    const char* keep = std::getenv("VINTREL_SCREENSHOT_DIR");
    if (!keep) return;
    EXPECT_TRUE(tester->screenshot(std::string(keep) + "/" + name + ".png")) << name;
  }

  app::AppBloc* container = nullptr;
  std::unique_ptr<ui::WidgetTester> tester;
};

// Texts failing both validators show both messages and no spinner. The only status seen is
// LoggedOut.
TEST_F(PagesTest, TheSignInScreenRefusesBadTextsAndPublishesLoggedOut) {
  ASSERT_TRUE(showing<app::Login>());
  std::vector<Status> statuses;
  auto sub = container->loginBloc->statusStream().listen([&](Status s) { statuses.push_back(s); });
  signInOnScreen("inspector", "1234567");
  EXPECT_TRUE(tester->exists(byText("Invalid email input")));
  EXPECT_TRUE(tester->exists(byText("Password must contain 8 or more characters.")));
  EXPECT_EQ(statuses, std::vector<Status>{Status::LoggedOut});
  EXPECT_FALSE(tester->exists(byText("Processing Data")));

  // Eight characters and an "@" pass; a wrong password then fails at the server.
  signInOnScreen("@", "12345678");
  EXPECT_FALSE(tester->exists(byText("Invalid email input")));
  EXPECT_FALSE(tester->exists(byText("Password must contain 8 or more characters.")));
  EXPECT_TRUE(tester->exists(byText("Processing Data")));
  // The dev server refuses this password: "Failed to login" shows, the Login button returns, and
  // the status is LoggedOut.
  ASSERT_TRUE(pumpUntilShown(byText("Failed to login")));
  EXPECT_TRUE(tester->exists(byText("Login")));
  EXPECT_EQ(container->loginBloc->getStatus(), Status::LoggedOut);
  sub.cancel();
}

TEST_F(PagesTest, ASpinnerWhileAuthenticatingThenSuccessfulLoginAndTheFormsList) {
  // Holds back the login answer, so the spinner can be checked before it arrives.
  server->setBehaviour("/users/login", testing_support::answerLate(600));
  auto user = testing_support::fixtureUser();
  signInOnScreen(user.email, user.password);
  EXPECT_TRUE(tester->exists(byText("Processing Data")));
  EXPECT_TRUE(tester->exists(ui::find::byType<ui::CircularProgressIndicator>()));
  EXPECT_FALSE(tester->exists(byText("Login")));
  // The screen goes soon after the answer: look after every turn of the loop. When the forms list
  // was already in place as the screen's own result came (the second Authenticated), there was no
  // screen left to show it on. On a busy machine the answer and the rest of the sign-in can also
  // be done within one turn: the screen is then still there at its result, and the snack bar and
  // the forms list come in the same frame, which shows the list.
  bool sawSuccess = false;
  bool goneBeforeResult = false;
  bool sameFrame = false;
  int authenticated = 0;
  // Acts only on the second Authenticated, the screen's own result, recording which of the three
  // outcomes described above it met.
  auto sub = container->loginBloc->statusStream().listen([&](Status s) {
    if (s != Status::Authenticated || ++authenticated != 2) return;
    goneBeforeResult = showing<app::FormsPage>();
    sameFrame = !goneBeforeResult && showing<app::Login>() && !sawSuccess;
  });
  ASSERT_TRUE(pumpUntil([&] {
    // Runs ready tasks one turn at a time and flushes the tree after each, noting whether the
    // success text appeared, for up to 50 turns per check.
    for (int turn = 0; turn < 50 && !showing<app::FormsPage>(); ++turn) {
      loop->runReady();
      tester->root().flush();
      sawSuccess = sawSuccess || tester->exists(byText("Successful Login"));
    }
    return showing<app::FormsPage>() && authenticated >= 2;
  }));
  // Any one of the three outcomes passes.
  EXPECT_TRUE(sawSuccess || goneBeforeResult || sameFrame);
  sub.cancel();
  ASSERT_TRUE(pumpUntil([&] {
    tester->pump();
    return showing<app::FormsPage>();
  }));
  EXPECT_FALSE(showing<app::Login>());
}

TEST_F(PagesTest, TheSignInScreenByKeyboardTabGoesThroughItsFieldsAndLoginAndReturnInThePasswordSignsInOnce) {
  tester->root().setKeyboardHeight(0);  // the desktop's window
  const auto email = byKey(ui::ValueKey("enter-email-address"));
  const auto password = byKey(ui::ValueKey("enter-password"));
  auto user = testing_support::fixtureUser();
  tester->enterText(email, user.email);
  // E-mail, password, Login, and round again; Shift+Tab goes back the same way.
  const std::vector<ui::Finder> order{password, byText("Login"), email};
  // Tab moves from the e-mail field to the password, then Login, then back to the e-mail field.
  for (const auto& stop : order) {
    ASSERT_TRUE(tester->sendKey(ui::KeyCode::tab));
    EXPECT_TRUE(tester->hasFocus(stop)) << stop.description();
  }
  // Shift+Tab from the e-mail field goes to Login and then to the password.
  for (const auto& stop : {byText("Login"), password}) {
    ASSERT_TRUE(tester->sendKey(ui::KeyCode::tab, /*shift=*/true));
    EXPECT_TRUE(tester->hasFocus(stop)) << stop.description();
  }
  // Return in the password field does what Login does; while the answer is awaited, a second Return does
  // not sign in again.
  server->setBehaviour("/users/login", testing_support::answerLate(600));
  tester->enterText(password, user.password);
  ASSERT_TRUE(tester->sendKey(ui::KeyCode::enter));
  EXPECT_FALSE(tester->keyboardVisible());
  EXPECT_TRUE(tester->exists(byText("Processing Data")));
  // Brings the keyboard back to the password field so a second Return can be sent.
  tester->showKeyboard(password);
  tester->sendKey(ui::KeyCode::enter);
  ASSERT_TRUE(pumpUntil([&] {
    tester->pump();
    return showing<app::FormsPage>();
  }));
  // Counts the login requests the server received; exactly one means the second Return was
  // ignored.
  size_t logins = 0;
  for (const auto& r : server->requests()) logins += r.path == "/users/login";
  EXPECT_EQ(logins, 1u);
}

TEST_F(PagesTest, TheVersionLabelReadsTheManifestAndSaysUnknownWithoutIt) {
  // The version comes from the manifest in the fixture's assets.
  ASSERT_TRUE(pumpUntilShown(byText("Version: 1.4.2+17")));
  testing_support::TempDir empty;
  // Points the assets at an empty directory, so no manifest is found.
  assets->setRoot(empty.path().string());
  container->navBloc->setPage(Pages::Login);  // a new screen reads the manifest again
  tester->pump();
  ASSERT_TRUE(pumpUntilShown(byText("Version: Unknown")));
}

TEST_F(PagesTest, ThePageSwitchShowsTheScreenOfEachPage) {
  // Which of the three screens are in the tree, in the order Login, FormsPage, HomePage.
  auto screens = [&] {
    return std::vector<bool>{showing<app::Login>(), showing<app::FormsPage>(), showing<app::HomePage>()};
  };
  struct Case {
    Pages page;
    std::vector<bool> shown;  // Login, FormsPage, HomePage
  };
  // Forms and SubmittedForm both show the forms list, and Home shows the home page. Onboarding,
  // SubmittedForms and Form show none of these three screens.
  const std::vector<Case> cases = {
      {Pages::Forms, {false, true, false}},
      {Pages::Login, {true, false, false}},
      {Pages::Home, {false, false, true}},
      {Pages::SubmittedForm, {false, true, false}},
      {Pages::Onboarding, {false, false, false}},
      {Pages::Login, {true, false, false}},
      {Pages::SubmittedForms, {false, false, false}},
      {Pages::Form, {false, false, false}},
  };
  // Signed out, before any page is set, only the sign-in screen shows.
  EXPECT_EQ(screens(), (std::vector<bool>{true, false, false})) << "before any page";
  signInToForms();
  for (const auto& c : cases) {
    container->navBloc->setPage(c.page);
    tester->pump();
    EXPECT_EQ(screens(), c.shown) << app::toString(c.page);
  }
  // The home placeholder's button leads to the forms list.
  container->navBloc->setPage(Pages::Home);
  tester->pump();
  EXPECT_TRUE(tester->exists(byText("Empty Home")));
  tester->tap(ui::find::byIcon(ui::IconData::add));
  tester->pump();
  EXPECT_TRUE(showing<app::FormsPage>());
}

TEST_F(PagesTest, SignedOutEveryPageAndEveryMenuEntryShowsOnlyTheSignInScreen) {
  // True only when the sign-in screen is the only page in the tree.
  auto onlySignIn = [&] {
    return showing<app::Login>() && !showing<app::FormsPage>() && !showing<app::SubmittedFormsPage>() &&
           !showing<app::HomePage>() && !showing<app::FormPage>();
  };
  // Signed out, every page set through the switch still shows only the sign-in screen.
  for (Pages page : {Pages::Forms, Pages::SubmittedForms, Pages::Home, Pages::Form, Pages::SubmittedForm}) {
    container->navBloc->setPage(page);
    tester->pump();
    EXPECT_TRUE(onlySignIn()) << app::toString(page);
  }
  // The menu still opens on the sign-in screen (a swipe), and what is typed stays typed.
  tester->enterText(byKey(ui::ValueKey("enter-email-address")), "inspector@example.com");
  tester->hideKeyboard();
  // Opens the drawer of the Scaffold above the e-mail field, as a swipe would.
  tester->state<ui::ScaffoldState>(byKey(ui::ValueKey("enter-email-address"))).openDrawer();
  tester->pump();
  for (const char* entry : {"My Forms", "Submitted Forms"}) {
    tester->tap(byText(entry));
    tester->pump();
    // Lets any pending page change finish, then pumps its frame, before checking.
    settle();
    tester->pump();
    EXPECT_TRUE(onlySignIn()) << entry;
  }
  EXPECT_TRUE(tester->exists(byText("inspector@example.com")));
  EXPECT_TRUE(tester->exists(byText("My Forms"))) << "the menu stays open";

  // Signed in, the same entries lead to their pages.
  signInToForms();
  openMenu();
  tester->tap(byText("Submitted Forms"));
  tester->pump();
  EXPECT_TRUE(showing<app::SubmittedFormsPage>());
}

TEST_F(PagesTest, TheSubmittedFormsPageHasTheMenuAndTheBarAndMarginsOfTheFormsList) {
  signInToForms();
  // Both pages key their first card "form_0_text", so one finder measures the card on each page.
  const auto card = byKey(ui::ValueKey("form_0_text"));
  const auto bar = ui::find::byType<ui::AppBar>();
  const ui::Rect formsCard = tester->getRect(card), formsBar = tester->getRect(bar);
  const ui::Rect formsTitle = tester->getRect(byText("My Forms"));
  const auto formsBarLook = tester->widget<ui::AppBar>(bar).props;
  openMenu();
  tester->tap(byText("Submitted Forms"));
  ASSERT_TRUE(pumpUntil([&] {
    tester->pump();
    return showing<app::SubmittedFormsPage>() && tester->exists(card);
  })) << tester->dumpTree();
  // Lets animations finish before the card and bar are measured.
  tester->pumpAndSettle();

  const ui::Rect submittedCard = tester->getRect(card), submittedBar = tester->getRect(bar);
  EXPECT_FLOAT_EQ(submittedCard.x, formsCard.x);
  EXPECT_FLOAT_EQ(submittedCard.width, formsCard.width);
  EXPECT_FLOAT_EQ(submittedCard.height, formsCard.height);
  EXPECT_FLOAT_EQ(submittedBar.height, formsBar.height);
  EXPECT_FLOAT_EQ(tester->getRect(byText("Submitted Forms")).x, formsTitle.x);
  const auto submittedBarLook = tester->widget<ui::AppBar>(bar).props;
  EXPECT_EQ(submittedBarLook.backgroundColor, formsBarLook.backgroundColor);
  EXPECT_EQ(submittedBarLook.elevation, formsBarLook.elevation);

  // Its menu button opens the side menu, whose entries lead away again.
  tester->tap(ui::find::byIcon(ui::IconData::menu));
  tester->pumpAndSettle();
  EXPECT_TRUE(tester->exists(byText("Logout")));
  shoot("submitted-forms-menu");
  tester->tap(byText("My Forms"));
  tester->pump();
  EXPECT_TRUE(showing<app::FormsPage>());
  EXPECT_FALSE(showing<app::SubmittedFormsPage>());
}

TEST_F(PagesTest, TheMenuPrintsOpenAndCloseAndSwapsPages) {
  signInToForms();
  engine::OutputCapture out;
  // Keeps only the "open" and "close" prints and ignores all other output.
  auto menuPrints = [&] {
    std::vector<std::string> marks;
    for (const auto& line : out.texts(engine::OutputChannel::Print))
      if (line == "open" || line == "close") marks.push_back(line);
    return marks;
  };
  openMenu();
  EXPECT_EQ(menuPrints(), std::vector<std::string>{"open"});
  auto user = testing_support::fixtureUser();
  // The signed-in user's full name shows in the open menu.
  EXPECT_TRUE(tester->exists(byText("Jordan Lee")));
  // The page already shown leaves the menu open.
  tester->tap(byText("My Forms"));
  tester->pump();
  // The menu is still open after tapping the entry of the page already shown.
  EXPECT_TRUE(tester->exists(byText("Submitted Forms")));
  tester->tap(byText("Submitted Forms"));
  tester->pump();
  EXPECT_FALSE(showing<app::FormsPage>());
  EXPECT_TRUE(showing<app::SubmittedFormsPage>());
  EXPECT_FALSE(tester->exists(byText("My Forms")));
  // One "open" and, after the swap, one "close".
  EXPECT_EQ(menuPrints(), (std::vector<std::string>{"open", "close"}));
}

// With nothing queued, Logout shows no dialog and returns to the sign-in screen with status
// LoggedOut. It reports a Logout_Event carrying the user id and full name, and the submitted forms
// list becomes empty.
TEST_F(PagesTest, LogoutWithAnEmptyQueueSignsOutAtOnceAndReportsTheUser) {
  signInToForms();
  openMenu();
  tester->tap(byText("Logout"));
  tester->pump();
  EXPECT_FALSE(tester->exists(ui::find::byType<ui::Dialog>()));
  ASSERT_TRUE(pumpUntil([&] {
    tester->pump();
    return showing<app::Login>();
  }));
  EXPECT_EQ(container->loginBloc->getStatus(), Status::LoggedOut);
  ASSERT_TRUE(pumpUntil([&] {
    // Analytics are reported asynchronously, so the test waits for the event.
    for (const auto& e : analytics->events())
      if (e["name"] == "Logout_Event") return true;
    return false;
  }));
  engine::Json logout;
  for (const auto& e : analytics->events())
    if (e["name"] == "Logout_Event") logout = e["parameters"];
  EXPECT_NE(logout.dump().find(testing_support::fixtureUser().userId), std::string::npos) << logout.dump();
  EXPECT_NE(logout.dump().find("Jordan Lee"), std::string::npos) << logout.dump();
  ASSERT_TRUE(pumpUntil([&] {
    const auto& submitted = container->submittedFormsBloc->getSubmittedForms();
    return submitted && submitted->empty();
  }));
}

TEST_F(PagesTest, LogoutWithUnsentFormsAsksFirstAndCancelKeepsThem) {
  signInToForms();
  auto database = *container->databaseBloc->getDatabase();
  app::PendingSubmissionData row;
  row.formId = "form-1";
  row.formName = "Fire door survey";
  row.mappedAnswers = engine::Json::object();
  // Inserting the same row twice gives two queued entries, which the warning counts.
  await(app::PendingSubmissionData::insertPendingSubmission(row, database));
  await(app::PendingSubmissionData::insertPendingSubmission(row, database));

  openMenu();
  tester->tap(byText("Logout"));
  // The warning's wording depends on the count; this is its two-form text.
  ASSERT_TRUE(pumpUntilShown(byText(app::unsentFormsWarning(2))));
  EXPECT_EQ(app::unsentFormsWarning(2), "2 finished forms have not been sent yet. Signing out deletes them.");
  tester->tap(byText("Cancel"));
  tester->pump();
  settle();
  tester->pump();
  EXPECT_FALSE(tester->exists(byText(app::unsentFormsWarning(2))));
  // Cancel keeps the user signed in and both rows queued.
  EXPECT_EQ(container->loginBloc->getStatus(), Status::Authenticated);
  EXPECT_EQ(await(app::PendingSubmissionData::getPendingSubmissions(database)).size(), 2u);

  // A tap beside the dialog is a cancel too; only the explicit choice signs out.
  tester->tap(byText("Logout"));
  ASSERT_TRUE(pumpUntilShown(byText(app::unsentFormsWarning(2))));
  tester->tap(byText("Sign out anyway"));
  ASSERT_TRUE(pumpUntil([&] {
    tester->pump();
    return showing<app::Login>();
  }));
  EXPECT_EQ(container->loginBloc->getStatus(), Status::LoggedOut);
  // The queue is emptied asynchronously after sign-out, so the test waits for it.
  ASSERT_TRUE(pumpUntil([&] { return await(app::PendingSubmissionData::getPendingSubmissions(database)).empty(); }));
}

TEST_F(PagesTest, TheFormsListIsEmptyBeforeAListThenShowsCardsByPosition) {
  // Signed in by the status alone: without a session no list comes from the server.
  container->loginBloc->setStatus(Status::Authenticated);
  container->navBloc->setPage(Pages::Forms);
  tester->pump();
  ASSERT_TRUE(showing<app::FormsPage>());
  EXPECT_FALSE(tester->exists(byKey(ui::ValueKey("select_form_list"))));
  EXPECT_FALSE(tester->exists(byText("My Forms")));

  // Builds a form with the given id, name and type and no questions.
  auto form = [](std::string id, std::string name, std::optional<std::string> type) {
    return std::make_shared<app::FormData>(id, name, type, std::vector<std::shared_ptr<app::QuestionData>>{});
  };
  // Only the exact "single_page" type gets "Single Page"; the other two cards show "Invalid
  // Status".
  container->formsBloc->setForms({form("a", "Fire door survey", "single_page"), form("b", "Roof check", "Single_Page"),
                                  form("c", "Lift audit", std::nullopt)});
  tester->pump();
  ASSERT_TRUE(tester->exists(byKey(ui::ValueKey("select_form_list"))));
  EXPECT_EQ(tester->count(byText("My Forms")), 1u);
  EXPECT_EQ(tester->count(byText("Single Page")), 1u);
  EXPECT_EQ(tester->count(byText("Invalid Status")), 2u);
  // A card's text is found below the key of its list index, "form_<i>_text".
  auto cardHas = [&](int i, const std::string& name) {
    return tester->exists(byText(name).below(byKey(ui::ValueKey("form_" + std::to_string(i) + "_text"))));
  };
  EXPECT_TRUE(cardHas(0, "Fire door survey"));
  EXPECT_TRUE(cardHas(2, "Lift audit"));

  // A new order: the key of index 0 belongs to the new first form.
  container->formsBloc->setForms({form("c", "Lift audit", std::nullopt), form("a", "Fire door survey", "single_page")});
  tester->pump();
  EXPECT_TRUE(cardHas(0, "Lift audit"));
  EXPECT_TRUE(cardHas(1, "Fire door survey"));
  // Two forms leave no key for a third card.
  EXPECT_FALSE(tester->exists(byKey(ui::ValueKey("form_2_text"))));

  // An empty list shows no title, as no list does.
  container->formsBloc->setForms({});
  tester->pump();
  EXPECT_FALSE(tester->exists(byText("My Forms")));
}

TEST_F(PagesTest, RefreshRedrawsAtOnceAndAgainWhenThePullHasStoredTheList) {
  signInToForms();
  // Whether the pulled list was in place at each redraw: the first comes before the answer (on a
  // slow machine the answer can arrive within the same pump, so the count alone cannot tell).
  const auto shown = container->formsBloc->getForms();
  std::vector<bool> pulledAtRedraw;
  // On each forms status event, records whether the stored list differs from the one shown before
  // the tap.
  auto sub = container->formsBloc->statusStream().listen(
      [&](bool) { pulledAtRedraw.push_back(container->formsBloc->getForms() != shown); });
  tester->tap(ui::find::byIcon(ui::IconData::refresh));
  tester->pump();
  ASSERT_GE(pulledAtRedraw.size(), 1u);
  // The first redraw comes before the pulled list is stored.
  EXPECT_FALSE(pulledAtRedraw[0]);
  ASSERT_TRUE(pumpUntil([&] { return pulledAtRedraw.size() >= 2; }));
  EXPECT_TRUE(pulledAtRedraw[1]);
  tester->pump();
  EXPECT_TRUE(tester->exists(byKey(ui::ValueKey("form_0_text"))));
  // A manual refresh also reports an analytics event.
  ASSERT_TRUE(pumpUntil([&] {
    for (const auto& e : analytics->events())
      if (e["name"] == "manual_form_refresh_event") return true;
    return false;
  }));
  sub.cancel();
}

TEST_F(PagesTest, ACardTapSelectsTheFormAndAFailedReportIsOnlyPrinted) {
  signInToForms();
  // Makes every analytics report fail for the rest of the test.
  analytics->failWith("analytics_down");
  engine::OutputCapture out;
  // The first form in the list, the one card 0 shows.
  auto first = (*container->formsBloc->getForms())[0];
  tester->tap(byKey(ui::ValueKey("form_0_text")));
  tester->pump();
  ASSERT_TRUE(pumpUntil([&] { return out.contains("Could not report the form start"); }));
  EXPECT_EQ(container->formsBloc->getSelectedForm(), first);
  // The failed report is only printed, never left unhandled.
  EXPECT_FALSE(out.contains("Unhandled exception"));
  // The form screen opens all the same, as a pushed page above the list.
  ASSERT_TRUE(pumpUntil([&] {
    tester->pump();
    return showing<app::FormPage>();
  }));
}

// Two quick taps on a card open a single form screen, so the route stack holds the list and one
// form. A second round after leaving the form repeats the check.
TEST_F(PagesTest, ADoubleTapOnAFormCardOpensOneFormScreen) {
  signInToForms();
  // Counts the routes of the navigator that holds the form screen.
  auto routes = [&] { return ui::Navigator::of(tester->element(byType<app::FormPage>())).routes().size(); };
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "the first form" : "again, once the first has been left");
    tester->tap(byKey(ui::ValueKey("form_0_text")));
    tester->tap(byKey(ui::ValueKey("form_0_text")));
    ASSERT_TRUE(pumpUntilShown(byType<app::FormPage>()));
    settle();
    tester->pumpAndSettle();
    EXPECT_EQ(routes(), 2u) << "the list and one form screen";
    // Nothing answered yet: the back arrow leaves at once.
    tester->root().back();
    tester->pumpAndSettle();
    ASSERT_FALSE(showing<app::FormPage>());
  }
}

// When the queue cannot be read, Logout shows a refusal with a reason and signs nobody out.
// Status, session token and forms page all stay, and no Logout_Event is reported.
TEST_F(PagesTest, LogoutThatCannotReadTheQueueSaysWhyAndSignsNobodyOut) {
  signInToForms();
  // A queue that no statement can read, and that creating the tables again does not mend.
  await(container->databaseBloc->getDatabase()->execute("DROP TABLE pending_submissions"));
  await(container->databaseBloc->getDatabase()->execute(
      "CREATE VIEW pending_submissions AS SELECT * FROM a_table_that_is_gone"));
  openMenu();
  tester->tap(byText("Logout"));
  // Matches any text that starts with the refusal prefix and has more text after it.
  const auto refusal = ui::Finder("the refusal", [](const ui::Element& e) {
    auto* t = dynamic_cast<const ui::Text*>(&e.view());
    return t && t->props.data.rfind(app::kSignOutRefusedPrefix, 0) == 0 &&
           t->props.data.size() > std::string(app::kSignOutRefusedPrefix).size();
  });
  ASSERT_TRUE(pumpUntilShown(refusal)) << tester->dumpTree();
  settle();
  tester->pump();
  EXPECT_EQ(container->loginBloc->getStatus(), Status::Authenticated);
  ASSERT_TRUE(container->loginBloc->getSessionDetails());
  EXPECT_TRUE(container->loginBloc->getSessionDetails()->token());
  EXPECT_FALSE(showing<app::Login>());
  EXPECT_TRUE(showing<app::FormsPage>());
  for (const auto& e : analytics->events()) EXPECT_NE(e["name"], "Logout_Event");
}

}  // namespace

// The server forgets the session while a finished form waits offline in the queue.
class EndedSessionTest : public PagesTest {
 protected:
  // Signs in, waits for the loads, goes offline and queues one form. It records the server's
  // submission count and revokes the tokens, then refreshes so a request meets the ended session.
  // Setup ends once the notice shows.
  void SetUp() override {
    PagesTest::SetUp();
    signInToForms();
    waitForSignInLoads(*container);
    connectivity->setLink("none");
    queueFireDoorForm(*container, "Level 3", "2026-12-16T09:30:00.000");
    // Taken before the revoke, so tests can tell whether the queued form was sent afterwards.
    submissionsBefore = server->submissions().size();
    server->revokeTokens();
    // The next request that needs the session: a refresh of the forms list.
    tester->tap(ui::find::byIcon(ui::IconData::refresh));
    ASSERT_TRUE(pumpUntilShown(byText(app::kSessionEndedNotice))) << tester->dumpTree();
  }
  packages::Database database() const { return *container->databaseBloc->getDatabase(); }
  // The number of rows in the pending submissions queue.
  size_t queued() { return await(app::PendingSubmissionData::getPendingSubmissions(database())).size(); }

  size_t submissionsBefore = 0;
};

// The session ends while a form with a photo is open: a queued form's send is answered 401.
TEST_F(PagesTest, ASessionEndedWhileAFormIsOpenKeepsItsPhotoAndShowsTheSignInScreenOnceItIsLeft) {
  signInToForms();
  waitForSignInLoads(*container);
  connectivity->setLink("none");
  queueFireDoorForm(*container, "Level 3", "2026-12-16T09:30:00.000");
  tester->tap(byKey(ui::ValueKey("form_0_text")));
  ASSERT_TRUE(pumpUntilShown(byType<app::FormPage>()));
  const std::filesystem::path original = dataDir() / "door.jpg";
  std::ofstream(original, std::ios::binary) << "door photo";
  // The picker returns this file, and the uploads bloc records a file of its own for the document.
  pickers->queueImage(original.string());
  await(container->uploadsBloc->getImage("photos", std::nullopt));
  ASSERT_EQ(container->uploadsBloc->getDocuments()->size(), 1u);
  const std::string copy = container->uploadsBloc->getDocuments()->front().file;

  auto pages = std::make_shared<std::vector<Pages>>();
  // The shared vector is owned by the listener as well, and collects every page the switch
  // publishes.
  auto pageSub = container->navBloc->pageStream().listen([pages](const Pages& p) { pages->push_back(p); });
  server->revokeTokens();
  // Coming back online starts the queued form's send, which meets the revoked token.
  connectivity->sendChange("wifi");
  ASSERT_TRUE(pumpUntil([&] { return container->loginBloc->hasEndedSession(); }));
  // The signed-out status has been handled, and any sweep of files it started has had its time.
  ASSERT_TRUE(pumpUntil([&] { return !pages->empty() && pages->back() == Pages::Login; }));
  pageSub.cancel();
  settle();
  tester->pumpAndSettle();
  // The form, its document and the document's file all remain after the sign-out.
  EXPECT_TRUE(showing<app::FormPage>()) << "the form stays open";
  EXPECT_EQ(container->uploadsBloc->getDocuments()->size(), 1u);
  EXPECT_TRUE(std::filesystem::exists(copy));

  // Left (its photo makes the back arrow ask first), the sign-in screen shows with the notice.
  tester->root().back();
  // The back arrow asks first because the form has a photo; Discard then leaves it.
  ASSERT_TRUE(pumpUntilShown(byText(app::kDiscardFormTitle)));
  tester->tap(byText("Discard"));
  ASSERT_TRUE(pumpUntilShown(byText(app::kSessionEndedNotice)));
  EXPECT_FALSE(showing<app::FormPage>());
  EXPECT_TRUE(showing<app::Login>());
}

// After setup, the sign-in screen shows with status LoggedOut and the queue kept. The session
// keeps its names but has lost its token in memory and in the store, and the page switch cannot
// reach the forms list.
TEST_F(EndedSessionTest, TheUserIsToldAndSignedOutWithTheQueueKeptAndNoSessionToRestore) {
  EXPECT_TRUE(showing<app::Login>());
  EXPECT_FALSE(showing<app::FormsPage>());
  EXPECT_EQ(container->loginBloc->getStatus(), Status::LoggedOut);
  EXPECT_EQ(queued(), 1u);
  // The names stay for the menu; the token the server refused is gone, also from the store, so
  // the next start shows the sign-in screen instead of the forms list.
  ASSERT_TRUE(container->loginBloc->getSessionDetails());
  EXPECT_FALSE(container->loginBloc->getSessionDetails()->token());
  // Reads the stored session as the next start would.
  auto stored = await(app::SessionData().getPrevSession(messenger));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->userId(), testing_support::fixtureUser().userId);
  EXPECT_FALSE(stored->token());
  // Signed out, the menu does not lead back to the forms.
  container->navBloc->setPage(Pages::Forms);
  tester->pump();
  EXPECT_TRUE(showing<app::Login>());
}

// Signing in again as the same user sends the queued form under that user's id with its original
// submit time. The queue empties, the notice goes, and the session no longer counts as ended.
TEST_F(EndedSessionTest, SigningInAgainAsTheSameUserKeepsTheQueueAndSendsIt) {
  connectivity->setLink("wifi");
  const auto user = testing_support::fixtureUser();
  signInOnScreen(user.email, user.password);
  ASSERT_TRUE(pumpUntil([&] { return queued() == 0 && server->submissions().size() == submissionsBefore + 1; }))
      << "queued " << queued();
  EXPECT_EQ(server->submissions().back().userId, user.userId);
  EXPECT_EQ(server->submissions().back().payload["submit_time"], "2026-12-16T09:30:00.000");
  ASSERT_TRUE(pumpUntilShown(byKey(ui::ValueKey("select_form_list"))));
  EXPECT_FALSE(tester->exists(byText(app::kSessionEndedNotice)));
  EXPECT_FALSE(container->loginBloc->hasEndedSession());
}

TEST_F(EndedSessionTest, AnotherUsersSignInAsksFirstAndCancelKeepsTheQueueAndSignsNobodyIn) {
  // A second queued form makes the count 2, and the question uses the plural wording.
  queueFireDoorForm(*container, "Level 4", "2026-12-16T09:45:00.000");
  connectivity->setLink("wifi");
  const auto other = testing_support::fixtureUser(1);
  signInOnScreen(other.email, other.password);
  const std::string question =
      "2 finished forms of Jordan Lee have not been sent yet. Signing in as another user deletes them.";
  ASSERT_TRUE(pumpUntilShown(byText(question))) << tester->dumpTree();
  // The question names the count and the previous user's full name.
  EXPECT_EQ(app::anotherUserWarning(2, "Jordan Lee"), question);
  EXPECT_TRUE(tester->exists(byText("Cancel")));
  EXPECT_TRUE(tester->exists(byText("Sign in anyway")));
  shoot("another-user-question");
  struct Case {
    const char* name;
    std::function<void()> dismiss;
  };
  // Both dismissals must keep the queue, leave nobody signed in and send nothing. The sign-in
  // screen keeps the notice and shows no failure message, and the session stays the former user's
  // without a token.
  const Case cases[] = {
      {"Cancel", [&] { tester->tap(byText("Cancel")); }},
      {"a tap beside the dialog",
       [&] {
         // A point near the top left, outside the dialog.
         tester->tapAt({20, 60});
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The first case dismissed the question, so it is asked again before the next one.
    if (!tester->exists(byText(question))) {
      signInOnScreen(other.email, other.password);
      ASSERT_TRUE(pumpUntilShown(byText(question)));
    }
    c.dismiss();
    tester->pump();
    settle();
    tester->pumpAndSettle();
    EXPECT_FALSE(tester->exists(byText(question)));
    EXPECT_EQ(queued(), 2u) << "nothing is deleted";
    EXPECT_EQ(container->loginBloc->getStatus(), Status::LoggedOut);
    EXPECT_TRUE(showing<app::Login>());
    EXPECT_TRUE(tester->exists(byText(app::kSessionEndedNotice)));
    EXPECT_FALSE(tester->exists(byText("Failed to login")));
    EXPECT_TRUE(tester->exists(byText("Login")));
    EXPECT_EQ(container->loginBloc->getSessionDetails()->userId(), testing_support::fixtureUser().userId);
    EXPECT_FALSE(container->loginBloc->getSessionDetails()->token());
    EXPECT_EQ(server->submissions().size(), submissionsBefore);
  }
}

// Signing in anyway as another user deletes the single queued form without sending it, and the
// session becomes the new user's.
TEST_F(EndedSessionTest, AnotherUsersSignInAnywayDeletesTheQueueInsteadOfSendingIt) {
  connectivity->setLink("wifi");
  const auto other = testing_support::fixtureUser(1);
  signInOnScreen(other.email, other.password);
  const std::string question =
      "1 finished form of Jordan Lee has not been sent yet. Signing in as another user deletes it.";
  ASSERT_TRUE(pumpUntilShown(byText(question))) << tester->dumpTree();
  EXPECT_EQ(queued(), 1u);
  tester->tap(byText("Sign in anyway"));
  ASSERT_TRUE(pumpUntilShown(byKey(ui::ValueKey("select_form_list"))));
  ASSERT_TRUE(pumpUntil([&] { return queued() == 0; }));
  settle();
  EXPECT_EQ(server->submissions().size(), submissionsBefore) << "nothing is sent under another user's name";
  EXPECT_EQ(container->loginBloc->getSessionDetails()->userId(), other.userId);
}
