#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <thread>

#include "app/BLoCs/app_bloc.h"
#include "app/BLoCs/bloc_provider.h"
#include "app/common/questionWidgets/json_question.h"
#include "app/dataTypes/cached_submission.h"
#include "app/pages/form_page.h"
#include "app/pages/forms_page.h"
#include "app/pages/navigation.h"
#include "app/pages/submitted_form_answers_page.h"
#include "app/pages/submitted_forms_page.h"
#include "engine/render/codecs.h"
#include "engine/testing/widget_tester.h"
#include "engine/ui/ui.h"
#include "packages/network_image/network_image_cache.h"
#include "tests/support/app_screen.h"
#include "tests/support/form_fixture.h"
#include "tests/support/service_fixture.h"

namespace {

namespace ui = engine::ui;
namespace fs = std::filesystem;
using engine::Json;
using ui::find::byKey;
using ui::find::byText;
using namespace testing_support::survey;

constexpr ui::Size kPhone{390, 844};
constexpr ui::Size kTall{390, 6000};  // every row of the survey at once
constexpr const char* kOwnerName =
    "Zo\xC3\xAB \xC3\x98rsted \xE2\x80\x94 \xE6\x9D\xB1\xE4\xBA\xAC";  // Zoë Ørsted — 東京

// The whole app as a user meets it: the host's own plugins (the pickers answer with a photo of the
// bundle, the link is Wi-Fi, the position fixed by their settings), the page switch of the app and
// the dev server; network images come back through the app's image cache.
class EndToEndTest : public testing_support::ServiceTest {
 protected:
  void SetUp() override {
    hostPlugins = true;
    photoDir_ = std::make_unique<testing_support::TempDir>();
    photo = photoDir_->path() / "site-photo.png";
    fs::copy_file(testing_support::bundleAssets() / "images" / "Ostrev_lockup_white@3x.png", photo);
    settings.pickFiles = photo.string();
    settings.connectivity = "wifi";
    settings.location = "-33.86,151.21";
    ServiceTest::SetUp();
    container = &startApp();
    images = std::make_shared<packages::NetworkImageCache>((dataDir() / "image_cache").string(),
                                                           engine::render::defaultBackends().images, transport);
    // The views' pictures come from the test's bundle, as the run's do.
    tester = std::make_unique<ui::WidgetTester>(kPhone, ui::Backends{.network = images, .assets = assets});
    testing_support::showApp(*tester, *container, std::make_shared<app::Navigation>());
  }
  void TearDown() override {
    tester.reset();
    ServiceTest::TearDown();
  }

  bool until(const std::function<bool()>& condition) { return tester->pumpUntil(condition); }
  bool shown(const ui::Finder& f) { return tester->exists(f); }
  bool shown(const std::string& text) { return tester->exists(byText(text)); }
  void settleScreen() { tester->pumpAndSettle(); }
  void tap(const ui::Finder& f) {
    tester->tap(f);
    settleScreen();
  }
  void tapKey(const std::string& key) { tap(byKey(ui::ValueKey(key))); }
  // The topmost of several matches: what a sheet or dialog shows above the screen.
  ui::Finder last(const ui::Finder& f) { return f.at(tester->count(f) - 1); }
  static ui::Finder row(size_t index) { return byKey(ui::ValueKey("question-" + std::to_string(index))); }
  static ui::Finder inRow(size_t index, const ui::Finder& what) { return ui::find::descendant(row(index), what); }
  ui::Finder field(size_t index) { return inRow(index, ui::find::byType<ui::TextField>()); }
  static ui::Finder labelled(const std::string& label) {
    return ui::Finder("field labelled " + label, [label](const ui::Element& e) {
      auto* f = dynamic_cast<const ui::TextField*>(&e.view());
      return f && f->props.decoration.labelText == label;
    });
  }
  void type(const ui::Finder& f, const std::string& text) {
    tester->enterText(f, text);
    tester->hideKeyboard();
    settleScreen();
  }
  void sign() {
    tester->drag(last(ui::find::byType<ui::Signature>()), {120, 30});
    tester->pump();
  }
  size_t uploadsQueued() { return container->uploadsBloc->getDocuments()->size(); }
  void addPhoto(const ui::Finder& button, const std::string& source) {
    const size_t before = uploadsQueued();
    tap(button);
    tap(byText(source));
    ASSERT_TRUE(until([&] { return uploadsQueued() == before + 1; })) << source;
    settleScreen();
  }
  // Pictures for the README, made only when scripts/screenshots asks for them (the screenshot test
  // covers drawing on every run; each picture here brings up the offscreen renderer once more).
  void shoot(const std::string& name) {
    const char* keep = std::getenv("VINTREL_SCREENSHOT_DIR");
    if (!keep) return;
    EXPECT_TRUE(tester->screenshot((fs::path(keep) / (name + ".png")).string())) << name;
  }
  void openMenu() {
    tester->state<ui::ScaffoldState>(ui::find::byIcon(ui::IconData::refresh).first()).openDrawer();
    settleScreen();
  }

  void answerEveryQuestion();

  fs::path photo;
  app::AppBloc* container = nullptr;
  std::shared_ptr<packages::NetworkImageCache> images;
  std::unique_ptr<ui::WidgetTester> tester;

 private:
  std::unique_ptr<testing_support::TempDir> photoDir_;
};

void EndToEndTest::answerEveryQuestion() {
  const auto sites = container->sitesBloc->getSites();
  ASSERT_FALSE(sites.empty());
  tap(inRow(kSite, byKey(ui::ValueKey("answer-box"))));
  tap(byText(*sites[0].siteName));

  tap(field(kDate));
  tapKey("picker-OK");
  tap(field(kTime));
  tapKey("hour-9");
  tapKey("minute-5");
  tapKey("picker-OK");
  tap(field(kDateTime));
  tapKey("picker-OK");
  tapKey("hour-13");
  tapKey("minute-45");
  tapKey("picker-OK");

  // A name in two scripts, and a trading name longer than its line on the answers page.
  type(field(kOwner).at(0), kOwnerName);
  type(field(kOwner).at(1), "Harbourview Strata Management Services Pty Ltd");
  type(field(kOwner).at(2), "02 9555 0142");
  const char* address[] = {"1 Harris Street", "Suite 4", "Pyrmont", "NSW", "2009", "Australia"};
  for (size_t i = 0; i < std::size(address); ++i) type(field(kAddress).at(i), address[i]);
  type(field(kLevels), "4");
  type(field(kNotes), "Roof reached by the east stair.");
  tap(inRow(kBasement, byText("Yes")));
  type(field(kBasementAccess), "Ramp from Harris Street");
  tap(inRow(kConstruction, byText("Please Select Answer")));
  tap(byText("Type B"));
  type(field(kContact).at(0), "Sam Ortiz");
  type(field(kContact).at(1), "0400 000 111");

  type(inRow(kRoof, labelled("Gutter depth (mm)")), "150");
  type(inRow(kRoof, labelled("Comments")), "Leaf guard fitted");
  tap(inRow(kRoof, ui::find::byType<ui::Checkbox>()));
  tap(inRow(kRoof, byText("Set Date Applied")));
  tapKey("picker-OK");

  tapKey("action-Select Answers");
  tap(last(byText("Sprinklers")));
  tap(last(byText("Done")));

  // A photo from the camera and a file from the gallery.
  addPhoto(inRow(kPhotos, byText("Add Photo")), "Take Photo");
  addPhoto(inRow(kPhotos, byText("Add Photo")), "Upload From Gallery");

  // A defect with a photo of its own.
  tapKey("action-Add Defect");
  type(last(labelled("Location")), "Roof, north gutter");
  type(last(labelled("Description")), "Gutter rusted through");
  type(last(labelled("Rectification")), "Replace the gutter run");
  tap(last(labelled("Breach")));
  tap(byText(app::breachReferences()[1]));
  addPhoto(last(byText("Add Photo")), "Take Photo");
  tap(last(byKey(ui::ValueKey("editor-button"))));

  // Two attendees sign.
  for (const char* name : {"Tom Rawlings", "Priya Nair"}) {
    tapKey("action-Add Signature");
    type(last(labelled("Name")), name);
    type(last(labelled("Role")), "Facilities manager");
    sign();
    const size_t before = uploadsQueued();
    tap(last(byText("Add Signature")));
    ASSERT_TRUE(until([&] { return !shown("Please Sign") && uploadsQueued() == before + 1; }))
        << name << " " << uploadsQueued() << "\n"
        << tester->dumpTree();
    settleScreen();
  }
}

TEST_F(EndToEndTest, AnInspectionGoesFromSignInToTheServerAndBackToItsAnswers) {
  const auto user = testing_support::fixtureUser();
  ASSERT_TRUE(until([&] { return shown("Login"); }));
  // The logo is decoded off the UI thread.
  EXPECT_TRUE(until([&] { return tester->getRect(ui::find::byType<ui::Image>()).height > 0; }));
  shoot("journey-1-sign-in");
  tester->enterText(byKey(ui::ValueKey("enter-email-address")), user.email);
  tester->enterText(byKey(ui::ValueKey("enter-password")), user.password);
  tester->hideKeyboard();
  tap(byText("Login"));
  ASSERT_TRUE(until([&] { return shown("Annual Site Survey"); }));
  waitForSignInLoads(*container);
  settleScreen();
  shoot("journey-2-forms-list");

  tap(byText("Annual Site Survey"));
  ASSERT_TRUE(until([&] { return shown(ui::find::byType<app::FormPage>()); }));
  settleScreen();
  shoot("journey-3-form");

  tester->root().setScreenSize(kTall);
  settleScreen();
  answerEveryQuestion();
  if (HasFatalFailure()) return;
  shoot("journey-4-form-answered");
  const auto uploadsFromTheForm = uploadsQueued();
  EXPECT_EQ(uploadsFromTheForm, 5u);  // two photos, a defect's photo and two attendees' signatures

  tap(inRow(kSign, byText("DONE")));
  ASSERT_TRUE(shown("Please Sign"));
  sign();
  tester->root().setScreenSize(kPhone);
  settleScreen();
  shoot("journey-5-signature");
  tap(last(byText("Done")));

  // Queued, and sent at once: the link is up.
  ASSERT_TRUE(until([&] { return server->submissions().size() == 1 && server->uploads().size() == 6; }))
      << server->submissions().size() << " submissions, " << server->uploads().size() << " uploads\n"
      << tester->dumpTree();
  const auto submission = server->submissions()[0];
  EXPECT_EQ(submission.payload["form_id"], "annual_site_survey");
  EXPECT_EQ(submission.payload["latitude"], -33.86);
  const Json& answers = submission.payload["answers"];
  for (const auto& q : container->formsBloc->getSelectedForm()->questions())
    EXPECT_TRUE(answers.contains(*q->questionId)) << *q->questionId;
  EXPECT_EQ(answers["ss_site"]["value"], *container->sitesBloc->getSites()[0].siteId);
  EXPECT_EQ(answers["ss_levels"]["value"], 4);
  EXPECT_EQ(answers["ss_notes"]["value"], "Roof reached by the east stair.");
  EXPECT_EQ(answers["ss_basement"]["value"], true);
  EXPECT_EQ(answers["ss_construction"]["value"], "Type B");
  EXPECT_EQ(answers["ss_roof"]["value"]["Gutter depth (mm)"], "150");
  EXPECT_EQ(answers["ss_defects"]["value"].size(), 1u);
  EXPECT_EQ(answers["ss_attendees"]["value"].size(), 2u);
  std::multiset<std::string> uploadedFor;
  for (const auto& u : server->uploads()) {
    EXPECT_EQ(u.submittedFormId, submission.record["submitted_form_id"]);
    uploadedFor.insert(u.questionId);
  }
  EXPECT_EQ(uploadedFor, (std::multiset<std::string>{"ss_photos", "ss_photos", "ss_defects", "ss_attendees",
                                                     "ss_attendees", "ss_sign"}));
  ASSERT_TRUE(until([&] {
    return await(app::PendingSubmissionData::getPendingSubmissions(*container->databaseBloc->getDatabase())).empty();
  }));

  // Back at the forms list once the message has gone.
  tester->pump(app::DialogBloc::kMessageTime);
  ASSERT_TRUE(until([&] { return shown(ui::find::byType<app::FormsPage>()); }));
  settleScreen();

  // The submitted forms list shows it at once, with its time; its record holds the server's answers
  // with the addresses of the images just sent: no refresh by hand.
  openMenu();
  tap(byText("Submitted Forms"));
  ASSERT_TRUE(until([&] { return shown("Annual Site Survey"); }));
  settleScreen();
  const std::string sentId = submission.record["submitted_form_id"];
  const auto& listed = *container->submittedFormsBloc->getSubmittedForms();
  auto sent = std::find_if(listed.begin(), listed.end(), [&](const auto& f) { return f.submittedFormId == sentId; });
  ASSERT_NE(sent, listed.end());
  EXPECT_EQ(sent->submissionTime, submission.payload["submit_time"].get<std::string>());
  EXPECT_TRUE(shown(app::submissionTimeText(sent->submissionTime)));
  const Json stored = await(app::SubmittedFormData::getStoredAnswers(*container->databaseBloc->getDatabase(), *sent));
  ASSERT_TRUE(stored.is_object());
  EXPECT_EQ(stored["ss_photos"]["attachments"].size(), 2u);
  EXPECT_EQ(stored["ss_sign"]["attachments"].size(), 1u);
  shoot("journey-6-submitted-forms");
  tap(byText("Annual Site Survey"));
  ASSERT_TRUE(until([&] { return shown(ui::find::byType<app::SubmittedFormAnswersPage>()); }));
  for (const char* answer : {"Roof reached by the east stair.", "Type B", kOwnerName, "1 Harris Street", "Suite 4",
                             "Pyrmont NSW 2009", "Australia"})
    EXPECT_TRUE(until([&] { return shown(answer); })) << answer;
  // Two photos, the defect's photo, the two attendees' signatures and the inspector's, all from the server.
  std::vector<std::string> urls;
  for (auto* e : tester->elements(ui::find::byType<ui::Image>()))
    urls.push_back(static_cast<const ui::Image&>(e->view()).props.location);
  EXPECT_EQ(urls.size(), 6u);
  for (const auto& url : urls) EXPECT_EQ(url.rfind(server->baseUrl(), 0), 0u) << url;

  // On the phone's screen the page scrolls to its last row, the inspector's signature, whether its
  // images have come or not.
  const auto lastRow = [&] { return tester->getRect(last(ui::find::byType<ui::Image>())); };
  for (int i = 0; i < 40 && lastRow().bottom() > kPhone.height; ++i) {
    tester->dragFrom({195, 700}, {0, -400});
    tester->pump();
  }
  EXPECT_LE(lastRow().bottom(), kPhone.height);
  EXPECT_GE(lastRow().top(), 0);

  tester->root().setScreenSize(kTall);
  const auto imageFiles = [&] {
    size_t n = 0;
    if (fs::exists(images->directory()))
      for (const auto& e : fs::directory_iterator(images->directory())) n += e.is_regular_file();
    return n;
  };
  EXPECT_TRUE(until([&] { return imageFiles() >= 6; })) << imageFiles() << " images loaded";
  settleScreen();
  // The whole page in one picture: a screen as tall as its rows (the list stands in the middle).
  if (std::getenv("VINTREL_SCREENSHOT_DIR")) {
    const auto title =
        ui::find::descendant(ui::find::byType<app::SubmittedFormAnswersPage>(), byText("Annual Site Survey"));
    const float rows = lastRow().bottom() - tester->getRect(title).top();
    tester->root().setScreenSize({kPhone.width, std::max(kPhone.height, rows + 160)});
    // The pictures are decoded off the UI thread once they are fetched.
    for (int i = 0; i < 30; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      settleScreen();
    }
    shoot("answers-sent-in-this-run");
  }
  tester->root().setScreenSize(kPhone);
  settleScreen();
  shoot("journey-7-answers");
}

}  // namespace
