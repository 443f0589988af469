/*
 * Exercises the form screen's signature sheet and its inline signature pads by driving the
 * signed-in app through a widget tester against a test service fixture. Each SignatureTest starts
 * the app, signs in, installs a fake location channel and shows the forms list. Helpers then push
 * a form page, open the sheet with its DONE row, draw on a pad and confirm with the sheet's Done.
 * Outcomes are read back from the pending-submissions table, the uploads list, the dev server's
 * received submissions and the recorded page stream. Timed steps are forced by pumping the tester
 * past the message and position timeouts, and a last test checks the watermark painter's equality
 * and repaint rules.
 */
#include "app/pages/signature_page.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "app/BLoCs/app_bloc.h"
#include "app/BLoCs/bloc_provider.h"
#include "app/dataTypes/cached_submission.h"
#include "app/dataTypes/question_data_types/json_question_data.h"
#include "app/pages/current_position.h"
#include "app/pages/form_page.h"
#include "engine/channels/method_channel.h"
#include "engine/testing/widget_tester.h"
#include "engine/ui/ui.h"
#include "tests/support/app_screen.h"
#include "tests/support/service_fixture.h"

namespace {

namespace ui = engine::ui;
namespace fs = std::filesystem;
using engine::Json;
using std::chrono::seconds;

// Tests compare the whole text, so its spacing and line break must match the message the app shows
// when Done is tapped on an empty pad.
const std::string kNoSignature = "Report Requires Signature \n In Order To Submit";
// Shown instead of the sheet when DONE finds a required question that is shown but unanswered;
// compared as exact text.
const std::string kRequired = "Required questions have not been answered";
// Begins with the form name that makeForm sets, so the two must change together, and it must match
// the queued message exactly, trailing space included.
const std::string kQueued = "Site check\nSet to submit in the background.\n ";

// Builds one question in the JSON shape FormData::fromJson reads; every question gets position 0
// and no answer hint, and dependencies and data_type default to JSON null.
Json question(const std::string& id, const std::string& kind, bool required, Json dependencies = nullptr,
              Json dataType = nullptr) {
  return Json{{"question_id", id},     {"description", "About " + id}, {"question_type", kind},
              {"position", 0},         {"dependencies", dependencies}, {"answer_hint", nullptr},
              {"data_type", dataType}, {"required", required}};
}

// A required question of kind "sign" whose data_type has one "Date" entry of kind date; the
// queuing test expects that entry to come back as a string in the answers.
Json signQuestion(const std::string& id = "sign") {
  return question(id, "sign", true, nullptr, Json{{"Date", "date"}});
}

// Wraps the questions in a single-page form with no sections; its id, name and type are the values
// the queued-row tests compare against.
std::shared_ptr<app::FormData> makeForm(Json questions) {
  // A form the dev server publishes, so that it takes the submission.
  return std::make_shared<app::FormData>(app::FormData::fromJson(Json{{"form_id", "fire_door_inspection"},
                                                                      {"form_name", "Site check"},
                                                                      {"form_type", "single_page"},
                                                                      {"sections", Json::array()},
                                                                      {"questions", std::move(questions)}}));
}

// The location plugin's channel: it answers a position, fails, or keeps the caller waiting.
struct FakeLocation {
  // answer replies at once with fixed coordinates, fail replies with an error, and silent keeps
  // the result unanswered so only the app's own position timeout can end the wait.
  enum class Mode { answer, fail, silent } mode = Mode::answer;
  // Results kept by silent mode; tests count them to see how many times the app asked for a
  // position, and TearDown drops them.
  std::vector<std::shared_ptr<engine::MethodResult>> held;
  // The handler captures this, which holds because the FakeLocation is a fixture member that lives
  // for the whole test.
  void install(engine::BinaryMessenger& messenger) {
    engine::MethodChannel("plugins.vintrel/location", messenger)
        .setMethodCallHandler([this](const engine::MethodCall&, std::shared_ptr<engine::MethodResult> result) {
          // The mode is read at each call, so a test can switch modes between cases without
          // reinstalling the handler.
          if (mode == Mode::answer)
            result->success(Json{{"latitude", -33.86}, {"longitude", 151.21}});
          else if (mode == Mode::fail)
            result->error("unavailable", "location unavailable: no service");
          else
            held.push_back(result);
        });
  }
};

// The signed-in container on the dev server, a forms list page and, pushed above it, the form
// screen, whose "sign" row is the DONE control.
class SignatureTest : public testing_support::ServiceTest {
 protected:
  // Order matters: sign-in must succeed before any page is used, the location handler is in place
  // before any form asks for a position, and the page listener is attached before the forms list
  // is shown so that every later navigation is recorded.
  void SetUp() override {
    ServiceTest::SetUp();
    container = &startApp();
    ASSERT_TRUE(signIn(*container));
    location.install(messenger);
    // A 390 by 844 logical screen; the test with two inline pads replaces it with a taller one.
    tester = std::make_unique<ui::WidgetTester>(ui::Size{390, 844}, ui::Backends{.assets = assets});
    // Several tests expect this list to stay empty to show that no navigation happened, and
    // backAtFormsList reads its last entry.
    pages = container->navBloc->pageStream().listen([this](const app::Pages& p) { pagesSeen.push_back(p); });
    testing_support::showApp(*tester, *container, ui::text("forms list"));
  }
  void TearDown() override {
    // Teardown undoes SetUp in reverse: the page listener goes first, then held location results
    // and the tester, before the service fixture is torn down.
    pages.cancel();
    location.held.clear();
    tester.reset();
    ServiceTest::TearDown();
  }

  // FormPage is built with no arguments, so the form has to be selected in the forms bloc before
  // the route is pushed.
  void openForm(std::shared_ptr<app::FormData> form) {
    container->formsBloc->setSelectedForm(form);
    auto& navigator = ui::Navigator::of(tester->element(ui::find::byText("forms list")));
    // The push's result is not awaited; pumpAndSettle then runs the frames that build and animate
    // in the page.
    unawaited(navigator.push(std::make_shared<ui::MaterialPageRoute>(
        [](ui::BuildContext&) -> ui::ViewPtr { return std::make_shared<app::FormPage>(); })));
    tester->pumpAndSettle();
  }
  // The sheet counts as open only when "Please Sign" shows, so a form that fails the
  // required-question check stops the test here.
  void openSheet(std::shared_ptr<app::FormData> form) {
    openForm(std::move(form));
    tester->tap(ui::find::byText("DONE"));
    tester->pumpAndSettle();
    ASSERT_TRUE(shown("Please Sign"));
  }
  void sign() {
    // One drag across the pad is enough to make it non-empty; a single pump lets the stroke
    // register without settling other animations.
    tester->drag(ui::find::byType<ui::Signature>(), {120, 30});
    tester->pump();
  }
  bool shown(const std::string& text) { return tester->exists(ui::find::byText(text)); }
  // Returns false when the condition never holds, so callers wrap it in ASSERT or EXPECT.
  bool until(const std::function<bool()>& condition) { return tester->pumpUntil(condition); }
  std::vector<app::PendingSubmissionData> queued() {
    // Reads rows straight from the app's database, so a row counts whether or not it has also been
    // sent.
    return await(app::PendingSubmissionData::getPendingSubmissions(*container->databaseBloc->getDatabase()));
  }
  // The message closes itself after five seconds.
  void letMessageClose() {
    // Pumps exactly DialogBloc::kMessageTime so the message's own timer fires, then settles so its
    // closing animation finishes.
    tester->pump(app::DialogBloc::kMessageTime);
    tester->pumpAndSettle();
  }
  bool backAtFormsList() {
    // All three must hold: the list text alone can be found while the form page is still in the
    // tree, and the last emitted page must be Forms.
    return shown("forms list") && !tester->exists(ui::find::byType<app::FormPage>()) && !pagesSeen.empty() &&
           pagesSeen.back() == app::Pages::Forms;
  }
  // A finished form with one answered question and its sign question.
  std::shared_ptr<app::FormData> simpleForm() {
    // The answered required notes question lets DONE pass the required check, leaving the sign
    // question for the sheet.
    auto form = makeForm({question("notes", "text", true), signQuestion()});
    form->questions()[0]->answer = "All doors close";
    return form;
  }

  app::AppBloc* container = nullptr;
  std::unique_ptr<ui::WidgetTester> tester;
  FakeLocation location;
  engine::StreamSubscription pages;
  std::vector<app::Pages> pagesSeen;
};

// Each case checks that DONE shows exactly one of the sheet or the required message, depending on
// whether a required question that is shown is unanswered.
TEST_F(SignatureTest, DoneChecksTheRequiredQuestionsThatAreShown) {
  // Depends on a question named notes that is not in the case's form, so the dependent question
  // stays hidden.
  Json dependency =
      Json::array({{{"question_id", "notes"}, {"type", "text"}, {"value", "x"}, {"operation", "equals"}}});
  // The dependent question is shown only when the basement question is answered true.
  Json onBasement =
      Json::array({{{"question_id", "basement"}, {"type", "boolean"}, {"value", true}, {"operation", "equals"}}});
  auto withBasement = [&](Json dependent) {
    // The basement question is index 0 and the dependent question index 1, the positions the
    // case's two answer fields are written to.
    return Json::array({question("basement", "boolean", false), std::move(dependent), signQuestion()});
  };
  struct Case {
    std::string name;
    Json questions;
    std::optional<Json> basementAnswer;  // the answer of the first question, when set
    std::optional<Json> dependentAnswer;
    bool opens;
  };
  std::vector<Case> cases{
      {"an unanswered required question hidden by a dependency on a missing question is skipped",
       {question("hidden", "text", true, dependency), signQuestion()},
       std::nullopt,
       std::nullopt,
       true},
      {"an unanswered required question hidden by its dependency is skipped",
       withBasement(question("access", "text", true, onBasement)), Json(false), std::nullopt, true},
      {"an unanswered required question shown by its dependency stops it",
       withBasement(question("access", "text", true, onBasement)), Json(true), std::nullopt, false},
      {"an answered required question shown by its dependency passes",
       withBasement(question("access", "text", true, onBasement)), Json(true), Json("By the lift"), true},
      {"an unanswered required question of a kind outside the gate is checked despite a dependency",
       withBasement(question("owner", "owner_details", true, onBasement, Json{{"Name", "text"}})), Json(false),
       std::nullopt, false},
      {"an unanswered required question without dependencies stops it",
       {question("notes", "text", true), signQuestion()},
       std::nullopt,
       std::nullopt,
       false},
      {"an unanswered optional question passes",
       {question("notes", "text", false), signQuestion()},
       std::nullopt,
       std::nullopt,
       true},
  };
  // All cases share one app, so each one ends by popping back to the first route; otherwise the
  // next openForm would push on top of a stale form page.
  for (const auto& c : cases) {
    // SCOPED_TRACE labels any failure with the case's name.
    SCOPED_TRACE(c.name);
    auto form = makeForm(c.questions);
    if (c.basementAnswer) form->questions()[0]->answer = *c.basementAnswer;
    if (c.dependentAnswer) form->questions()[1]->answer = *c.dependentAnswer;
    openForm(form);
    tester->tap(ui::find::byText("DONE"));
    tester->pumpAndSettle();
    EXPECT_EQ(shown("Please Sign"), c.opens);
    EXPECT_EQ(shown(kRequired), !c.opens);
    // Back to the forms list for the next case.
    ui::Navigator::of(tester->element(ui::find::byType<app::FormPage>())).popUntil(ui::isFirstRoute);
    tester->pumpAndSettle();
  }
}

TEST_F(SignatureTest, WithoutASignatureNothingIsQueued) {
  // With no link nothing is sent, so the assertions see only what was stored.
  connectivity->setLink("none");
  openSheet(simpleForm());
  // Finders match text exactly: "Done" is the sheet's button and "DONE" the form's row.
  tester->tap(ui::find::byText("Done"));
  tester->pumpAndSettle();
  EXPECT_TRUE(shown(kNoSignature));
  letMessageClose();
  EXPECT_TRUE(shown("Please Sign"));
  // The empty-pad message closes without closing the sheet, and no row is written.
  EXPECT_TRUE(queued().empty());
}

TEST_F(SignatureTest, CancelClosesTheSheetAndChangesNothing) {
  // An upload entry is path, question id, defect id and signature id; this one seeded upload must
  // still be there after Cancel.
  container->uploadsBloc->getDocuments()->push_back({"/tmp/a.png", "photos", std::nullopt, std::nullopt});
  openSheet(simpleForm());
  sign();
  tester->tap(ui::find::byText("Cancel"));
  tester->pumpAndSettle();
  EXPECT_FALSE(shown("Please Sign"));
  EXPECT_TRUE(tester->exists(ui::find::byType<app::FormPage>()));
  EXPECT_EQ(container->uploadsBloc->getDocuments()->size(), 1u);
  EXPECT_TRUE(queued().empty());
  // A new sheet starts unsigned.
  tester->tap(ui::find::byText("DONE"));
  tester->pumpAndSettle();
  tester->tap(ui::find::byText("Done"));
  tester->pumpAndSettle();
  EXPECT_TRUE(shown(kNoSignature));
}

TEST_F(SignatureTest, TheFinishedFormIsQueuedWithItsImagesAndTheUserReturnsToTheFormsList) {
  connectivity->setLink("none");
  auto docs = container->uploadsBloc->getDocuments();
  // Four uploads: two with null ids, one with a defect id, and one with an empty defect id and a
  // signature id, each kept distinct in the queued images.
  docs->push_back({"/tmp/p1.png", "photos", std::nullopt, std::nullopt});
  docs->push_back({"/tmp/p2.png", "photos", std::nullopt, std::nullopt});
  docs->push_back({"/tmp/d1.png", "defects", std::string("defect-1"), std::nullopt});
  docs->push_back({"/tmp/s1.png", "people", std::string(), std::string("sig-1")});
  // Two sign questions: the last one names the signature file.
  auto form = makeForm({question("notes", "text", true), signQuestion("first_sign"), signQuestion("last_sign")});
  form->questions()[0]->answer = "All doors close";
  openSheet(form);
  sign();
  tester->tap(ui::find::byText("Done"));
  // The queued message may appear over several frames, so it is polled rather than settled.
  ASSERT_TRUE(until([&] { return shown(kQueued); }));

  auto rows = queued();
  ASSERT_EQ(rows.size(), 1u);
  const auto& row = rows[0];
  EXPECT_EQ(row.formId, "fire_door_inspection");
  EXPECT_EQ(row.formName, "Site check");
  EXPECT_EQ(row.formType, "single_page");
  const auto& session = *container->loginBloc->getSessionDetails();
  // submitted_by is read from the raw table row and must equal the session's first and last names
  // joined by one space.
  auto stored = await(container->databaseBloc->getDatabase()->query("pending_submissions"));
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0]["submitted_by"], *session.firstName() + " " + *session.lastName());
  // These coordinates are the fixed ones FakeLocation returns in answer mode.
  EXPECT_EQ(row.latitude, -33.86);
  EXPECT_EQ(row.longitude, 151.21);
  ASSERT_TRUE(row.submissionTime);
  // The submission time must contain the T separator and must not end in Z.
  EXPECT_NE(row.submissionTime->find('T'), std::string::npos);
  EXPECT_EQ(row.submissionTime->back() == 'Z', false);
  // The answers: the text, and each sign question stamped with the date.
  const Json& answers = *row.mappedAnswers;
  EXPECT_EQ(answers["notes"]["value"], "All doors close");
  // The text question's attachments stay empty because no upload is filed under its id.
  EXPECT_EQ(answers["notes"]["attachments"], Json::array());
  EXPECT_TRUE(answers["last_sign"]["value"]["Date"].is_string());

  const Json& images = *row.imagesToUpload;
  std::vector<std::string> keys;
  for (const auto& [key, value] : images.items()) keys.push_back(key);
  // The signature entry comes first, then each upload keyed by its question id and its 1-based
  // position in the whole uploads list: photos1, photos2, defects3, people4, not numbered per
  // question.
  EXPECT_EQ(keys, (std::vector<std::string>{"last_sign", "photos1", "photos2", "defects3", "people4"}));
  const std::string signature = images["last_sign"]["path"];
  EXPECT_EQ(images["last_sign"]["question_id"], "last_sign");
  // The signature file's name must start with "signature".
  EXPECT_EQ(fs::path(signature).filename().string().rfind("signature", 0), 0u);
  std::ifstream png(signature, std::ios::binary);
  char magic[4] = {};
  png.read(magic, 4);
  // Skips the first header byte and checks that the next three bytes spell PNG, so the file holds
  // a real PNG image.
  EXPECT_EQ(std::string(magic + 1, 3), "PNG");
  // An upload with no ids is stored with JSON nulls for both.
  EXPECT_EQ(
      images["photos1"],
      (Json{{"path", "/tmp/p1.png"}, {"question_id", "photos"}, {"defect_id", nullptr}, {"signature_id", nullptr}}));
  EXPECT_EQ(images["defects3"]["defect_id"], "defect-1");
  // An empty defect id is kept as an empty string, not turned into null.
  EXPECT_EQ(images["people4"]["defect_id"], "");
  EXPECT_EQ(images["people4"]["signature_id"], "sig-1");

  letMessageClose();
  ASSERT_TRUE(until([&] { return backAtFormsList(); }));
  auto events = analytics->events();
  ASSERT_FALSE(events.empty());
  // The submission event must be the last one recorded.
  EXPECT_EQ(events.back()["name"], "form_submitted_event");
  // Offline, the row is only queued; nothing reached the server.
  EXPECT_TRUE(server->submissions().empty());
}

// The link stays up here, so Done both queues and sends; the server's first received payload must
// carry the form's id.
TEST_F(SignatureTest, OnlineTheQueuedFormIsSentAtOnce) {
  openSheet(simpleForm());
  sign();
  tester->tap(ui::find::byText("Done"));
  ASSERT_TRUE(until([&] { return !server->submissions().empty(); }));
  EXPECT_EQ(server->submissions()[0].payload["form_id"], "fire_door_inspection");
  letMessageClose();
  EXPECT_TRUE(until([&] { return backAtFormsList(); }));
}

TEST_F(SignatureTest, ADoubleTapQueuesOneRow) {
  connectivity->setLink("none");
  openSheet(simpleForm());
  sign();
  tester->tap(ui::find::byText("Done"));
  // The second tap comes before any pump, while the first is still at work; the test expects one
  // row and one message from both.
  tester->tap(ui::find::byText("Done"));
  ASSERT_TRUE(until([&] { return shown(kQueued); }));
  tester->pumpAndSettle();
  EXPECT_EQ(queued().size(), 1u);
  EXPECT_EQ(tester->count(ui::find::byText(kQueued)), 1u);
  letMessageClose();
  EXPECT_TRUE(until([&] { return backAtFormsList(); }));
  // Still one row after the page has gone, so nothing was queued late.
  EXPECT_EQ(queued().size(), 1u);
}

TEST_F(SignatureTest, WithoutAPositionTheFormIsQueuedWithEmptyCoordinates) {
  connectivity->setLink("none");
  // Rows pile up across the two modes, so each pass compares against the count taken before it.
  for (auto mode : {FakeLocation::Mode::fail, FakeLocation::Mode::silent}) {
    SCOPED_TRACE(mode == FakeLocation::Mode::fail ? "the location fails" : "the location never answers");
    location.mode = mode;
    const size_t before = queued().size();
    openSheet(simpleForm());
    sign();
    tester->tap(ui::find::byText("Done"));
    if (mode == FakeLocation::Mode::silent) {
      // Waits until the app has actually asked for a position, so the timeout can be measured from
      // that moment.
      ASSERT_TRUE(until([&] { return location.held.size() == 1; }));
      // One millisecond short of kPositionTimeout the form must not yet be queued; the last
      // millisecond lets the wait end and queuing go on.
      tester->pump(app::kPositionTimeout - std::chrono::milliseconds(1));
      EXPECT_FALSE(shown(kQueued));
      tester->pump(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(until([&] { return shown(kQueued); }));
    auto rows = queued();
    ASSERT_EQ(rows.size(), before + 1);
    // With no position, latitude and longitude are left empty rather than set to zero.
    EXPECT_FALSE(rows.back().latitude);
    EXPECT_FALSE(rows.back().longitude);
    letMessageClose();
    ASSERT_TRUE(until([&] { return backAtFormsList(); }));
  }
}

// Each case breaks one step after the sheet is open but before the row is stored, and the page
// must stay open with the sheet shown.
TEST_F(SignatureTest, AFailureBeforeTheRowIsStoredIsShownAndThePageStaysOpen) {
  connectivity->setLink("none");
  struct Case {
    std::string name;
    std::function<void(app::FormData&)> breakIt;
  };
  std::vector<Case> cases{
      {"the answers cannot be compiled",
       [](app::FormData& form) {
         // A question of an unknown type put first, so compiling the answers fails.
         auto odd = std::make_shared<app::QuestionData>();
         odd->questionId = "odd";
         odd->questionType = "mystery";
         form.questions().insert(form.questions().begin(), odd);
       }},
      {"the row cannot be stored",
       [this](app::FormData&) {
         // Dropping the table makes storing the row fail.
         await(container->databaseBloc->getDatabase()->execute("DROP TABLE pending_submissions"));
       }},
      {"the temporary directory is unavailable",
       [this](app::FormData&) {
         // Replaces the path provider's handler with one that always errors, so no temporary
         // directory is available for the signature file.
         engine::MethodChannel("plugins.vintrel/path_provider", messenger)
             .setMethodCallHandler([](const engine::MethodCall&, std::shared_ptr<engine::MethodResult> result) {
               result->error("unavailable", "no temporary directory");
             });
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto form = simpleForm();
    openSheet(form);
    c.breakIt(*form);
    sign();
    tester->tap(ui::find::byText("Done"));
    const std::string prefix = "The form could not be saved: ";
    ASSERT_TRUE(until([&] {
      return !tester
                  ->elements(ui::Finder("failure message",
                                        [&](const ui::Element& e) {
                                          auto* t = dynamic_cast<const ui::Text*>(&e.view());
                                          // Only text that starts with the prefix and has
                                          // something after it matches, so the failure's own
                                          // description must follow the prefix.
                                          return t && t->props.data.rfind(prefix, 0) == 0 &&
                                                 t->props.data.size() > prefix.size();
                                        }))
                  .empty();
    }));
    letMessageClose();
    EXPECT_TRUE(shown("Please Sign"));
    EXPECT_FALSE(shown(kQueued));
    // No page was emitted, so the app stayed where it was.
    EXPECT_TRUE(pagesSeen.empty());
    // Cancel closes the sheet and the pop clears the form page before the next case.
    tester->tap(ui::find::byText("Cancel"));
    tester->pumpAndSettle();
    ui::Navigator::of(tester->element(ui::find::byType<app::FormPage>())).popUntil(ui::isFirstRoute);
    tester->pumpAndSettle();
  }
}

TEST_F(SignatureTest, AFailureAfterTheRowIsStoredStillReturnsToTheFormsList) {
  connectivity->setLink("none");
  // The analytics call fails only after the row is stored; the user must still get back to the
  // list and the row must stay.
  analytics->failWith("unavailable");
  openSheet(simpleForm());
  sign();
  tester->tap(ui::find::byText("Done"));
  ASSERT_TRUE(until([&] { return shown(kQueued); }));
  letMessageClose();
  ASSERT_TRUE(until([&] { return backAtFormsList(); }));
  EXPECT_EQ(queued().size(), 1u);
}

TEST_F(SignatureTest, WhileDoneWorksTheSheetStaysAndItsButtonsDoNothing) {
  connectivity->setLink("none");
  // The position is asked for after the signature is taken: "Done" waits there.
  location.mode = FakeLocation::Mode::silent;
  openSheet(simpleForm());
  sign();
  tester->tap(ui::find::byText("Done"));
  ASSERT_TRUE(until([&] { return location.held.size() == 1; }));
  // The sheet's rectangle is taken while it is open, so the taps and drags below can aim just
  // outside or at the top of it.
  const ui::Rect sheet = tester->getRect(ui::find::byType<app::SignaturePage>());
  struct Way {
    const char* name;
    std::function<void()> dismiss;
  };
  const Way ways[] = {
      {"a tap above the sheet",
       [&] {
         // Sixty points above the sheet's top edge, on the area a tap would normally dismiss it
         // from.
         tester->tapAt({sheet.x + 20, sheet.y - 60});
       }},
      {"a drag down",
       [&] {
         // Starts near the sheet's top edge and drags down 80 percent of its height, a drag that
         // would normally dismiss it.
         tester->dragFrom({sheet.x + 40, sheet.y + 4}, {0, sheet.height * 0.8f});
       }},
      {"Escape", [&] { tester->root().back(); }},
      {"Cancel", [&] { tester->tap(ui::find::byText("Cancel")); }},
      {"Done again", [&] { tester->tap(ui::find::byText("Done")); }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    way.dismiss();
    tester->pumpAndSettle();
    EXPECT_TRUE(shown("Please Sign"));
    EXPECT_TRUE(tester->exists(ui::find::byType<app::FormPage>()));
  }
  // A second Done while the first waits must not ask for a position again.
  EXPECT_EQ(location.held.size(), 1u) << "one confirmation at a time";
  EXPECT_TRUE(queued().empty());

  // The position never comes: the form is queued without one, once, and the user is back at the list.
  tester->pump(app::kPositionTimeout);
  ASSERT_TRUE(until([&] { return shown(kQueued); }));
  letMessageClose();
  ASSERT_TRUE(until([&] { return backAtFormsList(); }));
  EXPECT_EQ(queued().size(), 1u);
  // Once it has gone, the sheet of the next form is dismissed by a tap above it as before.
  openSheet(simpleForm());
  // A tap near the top of the screen, above the new sheet, must dismiss it again now that the
  // earlier Done has finished.
  tester->tapAt({20, 60});
  tester->pumpAndSettle();
  EXPECT_FALSE(shown("Please Sign"));
  EXPECT_TRUE(tester->exists(ui::find::byType<app::FormPage>()));
}

TEST_F(SignatureTest, ARequiredPhotoQuestionNeedsAPhotoOrFileQueuedForIt) {
  struct Case {
    const char* name;
    bool required;
    // Each id adds one upload filed under that question id.
    std::vector<std::string> uploadsFor;  // the question ids photos or files are queued for
    bool opens;
  };
  const Case cases[] = {
      {"required, nothing queued", true, {}, false},
      {"required, a photo of another question", true, {"defects"}, false},
      {"required, a photo of its own", true, {"photos"}, true},
      {"required, two files of its own", true, {"photos", "photos"}, true},
      {"optional, nothing queued", false, {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing the uploads between cases keeps one case's files from satisfying the next.
    container->uploadsBloc->clearFiles();
    for (const auto& id : c.uploadsFor)
      container->uploadsBloc->getDocuments()->push_back({"/tmp/" + id + ".png", id, std::nullopt, std::nullopt});
    auto form =
        makeForm({question("notes", "text", true), question("photos", "image_upload", c.required), signQuestion()});
    form->questions()[0]->answer = "All doors close";
    openForm(form);
    tester->tap(ui::find::byText("DONE"));
    tester->pumpAndSettle();
    EXPECT_EQ(shown("Please Sign"), c.opens);
    EXPECT_EQ(shown(kRequired), !c.opens);
    // Only a failing case shows a message, which must close before the page is popped.
    if (!c.opens) letMessageClose();
    ui::Navigator::of(tester->element(ui::find::byType<app::FormPage>())).popUntil(ui::isFirstRoute);
    tester->pumpAndSettle();
  }
}

// A JSON question with a signature among its entries shows the signature page inside the form.
TEST_F(SignatureTest, TheSignatureEntryOfAJsonQuestionNeverClosesTheForm) {
  auto form = makeForm(
      {question("witness", "json", false, nullptr, Json{{"Witness", "text"}, {"Signature", "sign"}}), signQuestion()});
  openForm(form);
  ASSERT_TRUE(shown("Clear Signature"));
  const auto uploads = container->uploadsBloc->getDocuments();
  const size_t before = uploads->size();

  sign();
  tester->tap(ui::find::byText("Clear Signature"));
  tester->pumpAndSettle();
  EXPECT_TRUE(tester->exists(ui::find::byType<app::FormPage>()));
  EXPECT_TRUE(shown("Clear Signature"));
  // Cleared: the pad asks for a signature again.
  tester->tap(ui::find::byText("Add Signature"));
  // After clearing, Add Signature finds an empty pad, shows the no-signature message and files no
  // upload.
  ASSERT_TRUE(until([&] { return shown(kNoSignature); }));
  letMessageClose();
  EXPECT_EQ(uploads->size(), before);

  sign();
  tester->tap(ui::find::byText("Add Signature"));
  // A captured entry signature is filed as an upload under the JSON question's id, the file
  // exists, and the form stays open with nothing queued and no page change.
  ASSERT_TRUE(until([&] { return uploads->size() == before + 1; }));
  tester->pumpAndSettle();
  EXPECT_TRUE(tester->exists(ui::find::byType<app::FormPage>())) << "the form stays open";
  EXPECT_EQ(uploads->back().questionId, "witness");
  EXPECT_TRUE(fs::exists(uploads->back().file));
  EXPECT_TRUE(queued().empty());
  EXPECT_TRUE(pagesSeen.empty());
}

// Reads the whole file as bytes; a file that cannot be opened gives an empty string.
std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Two JSON questions with a signature entry each, in two forms queued one after the other: no
// signature takes the place of another.
TEST_F(SignatureTest, EverySignatureEntryOfAJsonQuestionKeepsAFileOfItsOwnInEveryQueuedForm) {
  connectivity->setLink("none");
  // Tall enough for both entries' pads and the DONE row.
  tester = std::make_unique<ui::WidgetTester>(ui::Size{390, 1600}, ui::Backends{.assets = assets});
  testing_support::showApp(*tester, *container, ui::text("forms list"));
  auto twoWitnesses = [] {
    return makeForm({question("witness", "json", false, nullptr, Json{{"Signature", "sign"}}),
                     question("occupant", "json", false, nullptr, Json{{"Signature", "sign"}}), signQuestion()});
  };
  const auto uploads = [&] { return container->uploadsBloc->getDocuments(); };
  // Draws on the entry's pad (each stroke a shape of its own) and records the entry.
  auto signEntry = [&](size_t entry, ui::Offset stroke) {
    // Returns the path of the upload the entry adds, so each entry's file can be compared
    // afterwards.
    const size_t before = uploads()->size();
    // at(entry) picks the pad by its position in the tree; the two JSON entries' pads come first.
    tester->drag(ui::find::byType<ui::Signature>().at(entry), stroke);
    tester->pump();
    tester->tap(ui::find::byText("Add Signature").at(entry));
    EXPECT_TRUE(until([&] { return uploads()->size() == before + 1; }));
    tester->pumpAndSettle();
    return uploads()->back().file;
  };
  auto finish = [&] {
    tester->tap(ui::find::byText("DONE"));
    tester->pumpAndSettle();
    ASSERT_TRUE(shown("Please Sign"));
    // The sheet's pad is the last Signature in the tree, after the two entries' pads.
    const size_t pads = tester->count(ui::find::byType<ui::Signature>());
    tester->drag(ui::find::byType<ui::Signature>().at(pads - 1), {120, 30});
    tester->pump();
    // The sheet's own "Done", above the JSON questions' buttons of that name.
    tester->tap(ui::find::byText("Done").at(tester->count(ui::find::byText("Done")) - 1));
    ASSERT_TRUE(until([&] { return shown(kQueued); }));
    letMessageClose();
    ASSERT_TRUE(until([&] { return shown("forms list") && !tester->exists(ui::find::byType<app::FormPage>()); }));
  };

  openForm(twoWitnesses());
  // Distinct strokes give distinct images, so equal bytes would mean one entry's file was written
  // over another's.
  const std::string witness = signEntry(0, {120, 30});
  const std::string witnessBytes = fileBytes(witness);
  const std::string occupant = signEntry(1, {40, 140});
  EXPECT_NE(witness, occupant) << "the second entry's signature has a file of its own";
  // The first entry's bytes must not change after the second capture.
  EXPECT_TRUE(fileBytes(witness) == witnessBytes) << "the first entry's signature is as it was drawn";
  EXPECT_TRUE(fileBytes(occupant) != witnessBytes);
  finish();

  // The next form, opened from the list, as the forms list opens it.
  container->uploadsBloc->clearFiles();
  openForm(twoWitnesses());
  const std::string nextWitness = signEntry(0, {60, 100});
  finish();

  const auto rows = queued();
  ASSERT_EQ(rows.size(), 2u);
  // Returns the path of the first image filed under the question, or an empty string when there is
  // none.
  auto pathOf = [](const app::PendingSubmissionData& row, const std::string& question) {
    for (const auto& [key, entry] : row.imagesToUpload->items())
      if (entry["question_id"] == question) return entry["path"].get<std::string>();
    return std::string();
  };
  EXPECT_EQ(pathOf(rows[0], "witness"), witness);
  EXPECT_EQ(pathOf(rows[0], "occupant"), occupant);
  EXPECT_EQ(pathOf(rows[1], "witness"), nextWitness);
  EXPECT_NE(nextWitness, witness) << "the next form's signature has a file of its own";
  // Still holds the first form's bytes after the second form was captured and queued.
  EXPECT_TRUE(fileBytes(witness) == witnessBytes) << "the first form still holds its own signature";
  EXPECT_TRUE(fileBytes(nextWitness) != witnessBytes);
}

// The signatures of an entry and of the form itself are owner-only files, whatever the process's
// file mode mask lets through.
TEST_F(SignatureTest, SignatureFilesAreReadableAndWritableByTheirOwnerOnly) {
  connectivity->setLink("none");
  // Sets a mask that would let group and others read new files; the old mask is restored before
  // any ASSERT, so a failure cannot leave the process's mask changed.
  const mode_t mask = ::umask(022);
  openForm(makeForm({question("witness", "json", false, nullptr, Json{{"Signature", "sign"}}), signQuestion()}));
  sign();
  tester->tap(ui::find::byText("Add Signature"));
  // Checked with a plain bool rather than ASSERT so that the mask is always restored.
  const bool entered = until([&] { return !container->uploadsBloc->getDocuments()->empty(); });
  std::string rowSignature;
  if (entered) {
    tester->pumpAndSettle();
    tester->tap(ui::find::byText("DONE"));
    tester->pumpAndSettle();
    // Index 1 is the sheet's pad; index 0 is the JSON entry's.
    tester->drag(ui::find::byType<ui::Signature>().at(1), {120, 30});
    tester->pump();
    tester->tap(ui::find::byText("Done").at(1));  // the sheet's, not the JSON question's
    // The sign question keeps signQuestion's default id, "sign", which is its key in the images.
    if (until([&] { return shown(kQueued); })) rowSignature = (*queued().at(0).imagesToUpload)["sign"]["path"];
  }
  ::umask(mask);
  ASSERT_TRUE(entered);
  ASSERT_FALSE(rowSignature.empty());
  const auto ownerOnly = fs::perms::owner_read | fs::perms::owner_write;
  // Both the entry's upload and the form's signature must carry exactly owner read and write,
  // nothing more.
  EXPECT_EQ(fs::status(container->uploadsBloc->getDocuments()->front().file).permissions(), ownerOnly);
  EXPECT_EQ(fs::status(rowSignature).permissions(), ownerOnly);
  letMessageClose();
}

TEST_F(SignatureTest, ASessionEndedByAQueuedSendKeepsThePhotosOfTheOpenFormAndDoneQueuesThem) {
  connectivity->setLink("none");
  // Puts one form in the queue first, the send that will end the session once the link returns.
  queueFireDoorForm(*container, "Level 3", "2026-12-16T09:30:00.000");
  openForm(simpleForm());
  const fs::path original = dataDir() / "door.jpg";
  std::ofstream(original, std::ios::binary) << "door photo";
  pickers->queueImage(original.string());
  // Picking the image files it in the uploads list under the photos question; the path it stores
  // is the copy checked below.
  await(container->uploadsBloc->getImage("photos", std::nullopt));
  ASSERT_EQ(container->uploadsBloc->getDocuments()->size(), 1u);
  const std::string copy = container->uploadsBloc->getDocuments()->front().file;

  // The link comes back: the queued form's send is answered 401 and the session ends.
  server->revokeTokens();
  connectivity->sendChange("wifi");
  ASSERT_TRUE(until([&] { return container->loginBloc->hasEndedSession(); }));
  EXPECT_EQ(container->loginBloc->getStatus(), app::Status::LoggedOut);
  // The signed-out status has been handled (the sign-in page was asked for), and any sweep of
  // files it started has had its time.
  ASSERT_TRUE(until([&] { return !pagesSeen.empty() && pagesSeen.back() == app::Pages::Login; }));
  settle();
  tester->pumpAndSettle();
  // Ending the session leaves the open form page, its one upload and the file on disk untouched.
  EXPECT_TRUE(tester->exists(ui::find::byType<app::FormPage>())) << "the open form stays";
  ASSERT_EQ(container->uploadsBloc->getDocuments()->size(), 1u);
  EXPECT_EQ(container->uploadsBloc->getDocuments()->front().file, copy);
  EXPECT_TRUE(fs::exists(copy)) << "the photo's copy is not swept away";

  // DONE queues the form with its photo, to be sent once the user has signed in again.
  tester->tap(ui::find::byText("DONE"));
  tester->pumpAndSettle();
  sign();
  tester->tap(ui::find::byText("Done"));
  ASSERT_TRUE(until([&] { return shown(kQueued); }));
  auto rows = queued();
  // The earlier queued form and this one.
  ASSERT_EQ(rows.size(), 2u);
  const Json& images = *rows.back().imagesToUpload;
  // Prints the images on failure, so a missing key shows what was stored instead.
  ASSERT_TRUE(images.contains("photos1")) << images.dump();
  EXPECT_EQ(images["photos1"]["path"], copy);
  settle();
  // The copy must survive the pending work run after queuing.
  EXPECT_TRUE(fs::exists(copy));
  letMessageClose();
  EXPECT_TRUE(until([&] { return !tester->exists(ui::find::byType<app::FormPage>()); }));
}

// The multi-signature editor's page: one entry of a "multi_sig" question.
TEST_F(SignatureTest, AMultiSignatureEntryNeedsEveryFieldAndASignatureOfItsOwn) {
  // A multi_sig question with Name and Role fields; additionalData holds the values of the entry
  // being edited.
  auto record = std::make_shared<app::JsonQuestionData>(app::JsonQuestionData::fromJson(
      question("people", "multi_sig", false, nullptr, Json{{"Name", "text"}, {"Role", "text"}})));
  auto& data = *record->additionalData;
  data["signature_id"] = "sig-1";
  data["Name"] = "Ana";
  // The empty Role makes the entry fail its check on Add Signature.
  data["Role"] = "";
  container->formsBloc->setSelectedForm(makeForm({signQuestion()}));
  // Shows the signature page directly in a 400-high sheet in multi_sign mode, bound to the record
  // and signature id sig-1.
  unawaited(ui::showModalBottomSheet(
      tester->element(ui::find::byText("forms list")), [record](ui::BuildContext&) -> ui::ViewPtr {
        return ui::make<ui::SizedBox>(
            {.height = 400,
             .child = ui::make<app::SignaturePage>(
                 {.mode = "multi_sign", .questionId = "people", .signatureId = "sig-1", .question = record})});
      }));
  tester->pumpAndSettle();
  auto uploads = container->uploadsBloc->getDocuments();
  const size_t before = uploads->size();

  sign();
  tester->tap(ui::find::byText("Add Signature"));
  ASSERT_TRUE(until([&] { return shown("Role is missing"); }));
  letMessageClose();
  EXPECT_TRUE(shown("Please Sign"));
  EXPECT_FALSE(data.contains("signatures") && !data["signatures"].empty());
  // A failed check still files the captured image, named signature plus the signature id plus
  // .png, but appends no entry to signatures.
  ASSERT_EQ(uploads->size(), before + 1);
  EXPECT_EQ(uploads->back().questionId, "people");
  EXPECT_EQ(uploads->back().defectId, "");
  EXPECT_EQ(uploads->back().signatureId, "sig-1");
  EXPECT_EQ(fs::path(uploads->back().file).filename(), "signaturesig-1.png");
  EXPECT_TRUE(fs::exists(uploads->back().file));

  // The capture emptied the pad: it asks for a signature again.
  data["Role"] = "Site manager";
  // The failed capture emptied the pad, so with Role now filled Add Signature gives the
  // no-signature message and files nothing.
  tester->tap(ui::find::byText("Add Signature"));
  ASSERT_TRUE(until([&] { return shown(kNoSignature); }));
  letMessageClose();
  EXPECT_EQ(uploads->size(), before + 1);

  sign();
  tester->tap(ui::find::byText("Add Signature"));
  // Success closes the sheet, files a second image and appends one entry holding the signature id
  // and both fields' values.
  ASSERT_TRUE(until([&] { return !shown("Please Sign"); }));
  EXPECT_EQ(uploads->size(), before + 2);
  ASSERT_EQ(data["signatures"].size(), 1u);
  EXPECT_EQ(data["signatures"][0], (Json{{"signature_id", "sig-1"}, {"Name", "Ana"}, {"Role", "Site manager"}}));
  // The fields are reset to empty strings, ready for the next entry.
  EXPECT_EQ(data["Name"], "");
  EXPECT_EQ(data["Role"], "");
}

TEST(WatermarkPaint, EqualWhenBothTextsAreEqual) {
  // Equality compares both texts: a and c differ only in the second.
  app::WatermarkPaint a("2.0", "2.0"), b("2.0", "2.0"), c("2.0", "3.0");
  EXPECT_TRUE(a == a);
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(a == c);
  // shouldRepaint is false for an equal painter and true for one whose texts differ, and equal
  // painters share a hash code.
  EXPECT_FALSE(a.shouldRepaint(b));
  EXPECT_TRUE(a.shouldRepaint(c));
  EXPECT_EQ(a.hashCode(), b.hashCode());
}

}  // namespace
