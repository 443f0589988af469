// Leaving a form that holds the inspector's work asks first; nothing is lost on Cancel.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/dataTypes/question_data_types/json_question_data.h"
#include "app/pages/form_page.h"
#include "tests/support/form_fixture.h"

namespace {

namespace ui = engine::ui;
using engine::Json;
using testing_support::FormScreenTest;
using namespace testing_support::survey;

class LeaveFormTest : public FormScreenTest {
 protected:
  // The screen is set in the constructor because the fixture's SetUp runs later.
  // LeaveFormOnAPhoneTest overrides the 6000 height with 844.
  LeaveFormTest() { screen = {390, 6000}; }
  void SetUp() override {
    FormScreenTest::SetUp();
    openForm("annual_site_survey");
    // Counts real window closes; the count stays 0 while a close is only asked about.
    tester->root().onCloseWindow = [this] { ++windowClosed; };
  }
  bool formOpen() { return tester->exists(ui::find::byType<app::FormPage>()); }
  bool asked() { return tester->exists(ui::find::byText(app::kDiscardFormTitle)); }
  ui::Finder notes() { return inRow(kNotes, ui::find::byType<ui::TextField>()); }
  // Reads what the field shows, which is separate from the question's stored answer.
  std::string notesText() { return tester->state<ui::TextFieldState>(notes()).controller().text(); }
  // Hides the keyboard and settles so the typed text is in place before the next step.
  void typeNotes(const std::string& text) {
    tester->enterText(notes(), text);
    tester->hideKeyboard();
    tester->pumpAndSettle();
  }
  // Buttons are found by a ValueKey equal to their label, such as "Cancel" or "Discard".
  void choose(const std::string& button) {
    tester->tap(ui::find::byKey(ui::ValueKey(button)));
    tester->pumpAndSettle();
  }
  // Takes a screenshot only when the environment variable names a directory; otherwise it does
  // nothing.
  void shoot(const std::string& name) {
    const char* keep = std::getenv("VINTREL_SCREENSHOT_DIR");
    if (!keep) return;
    EXPECT_TRUE(tester->screenshot(std::string(keep) + "/" + name + ".png")) << name;
  }

  int windowClosed = 0;
};

// The user's two ways back from the form screen.
struct Way {
  const char* name;
  void (*leave)(ui::WidgetTester&);
};

class LeaveFormWayTest : public LeaveFormTest, public testing::WithParamInterface<Way> {
 protected:
  // Settling lets the question appear, or the page pop, before the checks.
  void leave() {
    GetParam().leave(*tester);
    tester->pumpAndSettle();
  }
};

TEST_P(LeaveFormWayTest, AnUntouchedFormLeavesAtOnce) {
  leave();
  EXPECT_FALSE(asked());
  EXPECT_FALSE(formOpen());
  EXPECT_TRUE(tester->exists(ui::find::byText("forms list")));
}

TEST_P(LeaveFormWayTest, AHalfFilledFormAsksAndCancelKeepsEveryAnswer) {
  typeNotes("Cracked render on the north wall");
  tester->tap(inRow(kBasement, ui::find::byText("Yes")));
  tester->pumpAndSettle();
  // A snapshot of the form's work state, compared with the state after Cancel.
  const Json before = app::formWorkState(*forms().getSelectedForm());
  leave();
  ASSERT_TRUE(asked());
  EXPECT_TRUE(tester->exists(ui::find::byText(app::kDiscardFormWarning)));
  EXPECT_TRUE(formOpen());
  choose("Cancel");
  EXPECT_FALSE(asked());
  ASSERT_TRUE(formOpen());
  EXPECT_EQ(notesText(), "Cracked render on the north wall");
  EXPECT_EQ(question(kNotes)->answer, Json("Cracked render on the north wall"));
  EXPECT_EQ(question(kBasement)->answer, Json(true));
  EXPECT_EQ(app::formWorkState(*forms().getSelectedForm()), before);
  // A tap beside the question is a Cancel too.
  leave();
  ASSERT_TRUE(asked());
  // A tap at (5, 5), a corner away from the question.
  tester->tapAt({5, 5});
  tester->pumpAndSettle();
  EXPECT_FALSE(asked());
  EXPECT_TRUE(formOpen());
  EXPECT_EQ(notesText(), "Cracked render on the north wall");
  // Only Discard leaves.
  leave();
  ASSERT_TRUE(asked());
  choose("Discard");
  EXPECT_FALSE(asked());
  EXPECT_FALSE(formOpen());
  EXPECT_TRUE(tester->exists(ui::find::byText("forms list")));
}

TEST_P(LeaveFormWayTest, AnAttachmentAloneAsksToo) {
  // No answer is typed; a document pushed straight into the uploads list is the only work.
  container->uploadsBloc->getDocuments()->push_back({"/tmp/photo.png", "ss_photos", std::nullopt, std::nullopt});
  leave();
  EXPECT_TRUE(asked());
  EXPECT_TRUE(formOpen());
  choose("Cancel");
  EXPECT_EQ(container->uploadsBloc->getDocuments()->size(), 1u);
}

// Fields whose answers the question kind keeps in its own record: typing into one alone is work too.
TEST_P(LeaveFormWayTest, AFieldOfTheOwnersDetailsOrAddressAloneAsks) {
  // Each row is typed, left, kept with Cancel and then cleared. The clearing ensures the next
  // row's question comes from that row alone.
  for (auto row : {kOwner, kAddress}) {
    SCOPED_TRACE(row);
    tester->enterText(inRow(row, ui::find::byType<ui::TextField>()).at(0), "Zo\u00eb \u00d8rsted");
    tester->hideKeyboard();
    tester->pumpAndSettle();
    leave();
    EXPECT_TRUE(asked());
    EXPECT_TRUE(formOpen());
    choose("Cancel");
    EXPECT_EQ(
        tester->state<ui::TextFieldState>(inRow(row, ui::find::byType<ui::TextField>()).at(0)).controller().text(),
        "Zo\u00eb \u00d8rsted");
    tester->enterText(inRow(row, ui::find::byType<ui::TextField>()).at(0), "");
    tester->hideKeyboard();
    tester->pumpAndSettle();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ways, LeaveFormWayTest,
    testing::Values(Way{"BackArrow", [](ui::WidgetTester& t) { t.tap(ui::find::byIcon(ui::IconData::arrowBack)); }},
                    Way{"Escape", [](ui::WidgetTester& t) { t.root().back(); }}),
    [](const auto& info) { return std::string(info.param.name); });

// Typing and then clearing leaves nothing to lose, so the back arrow leaves without asking.
TEST_F(LeaveFormTest, AnAnswerTakenBackLeavesWithoutAsking) {
  typeNotes("x");
  typeNotes("");
  tester->tap(ui::find::byIcon(ui::IconData::arrowBack));
  tester->pumpAndSettle();
  EXPECT_FALSE(asked());
  EXPECT_FALSE(formOpen());
}

// On a phone's screen, as the window shows it.
class LeaveFormOnAPhoneTest : public LeaveFormTest {
 protected:
  LeaveFormOnAPhoneTest() { screen = {390, 844}; }
};

TEST_F(LeaveFormOnAPhoneTest, ClosingTheWindowAsksTheSameQuestion) {
  // requestClose returns true when the window may close. It returns false when the question is
  // raised instead.
  EXPECT_TRUE(tester->root().requestClose()) << "an untouched form lets the window close";
  typeNotes("Roof access by ladder");
  EXPECT_FALSE(tester->root().requestClose());
  tester->pumpAndSettle();
  ASSERT_TRUE(asked());
  shoot("discard-form");
  // A second close while the question is up asks nothing more.
  EXPECT_FALSE(tester->root().requestClose());
  tester->pumpAndSettle();
  EXPECT_EQ(tester->count(ui::find::byText(app::kDiscardFormTitle)), 1u);
  choose("Cancel");
  EXPECT_EQ(windowClosed, 0);
  EXPECT_TRUE(formOpen());
  EXPECT_EQ(notesText(), "Roof access by ladder");

  EXPECT_FALSE(tester->root().requestClose());
  tester->pumpAndSettle();
  choose("Discard");
  EXPECT_EQ(windowClosed, 1);
}

// The question raised by the back arrow takes on the window close. Discard then closes the window,
// not only the form.
TEST_F(LeaveFormOnAPhoneTest, AWindowCloseWhileTheBackArrowAsksMakesDiscardCloseTheWindow) {
  typeNotes("Roof access by ladder");
  tester->tap(ui::find::byIcon(ui::IconData::arrowBack));
  tester->pumpAndSettle();
  ASSERT_TRUE(asked());
  EXPECT_FALSE(tester->root().requestClose());
  tester->pumpAndSettle();
  EXPECT_EQ(tester->count(ui::find::byText(app::kDiscardFormTitle)), 1u);
  choose("Discard");
  EXPECT_EQ(windowClosed, 1);
}

TEST_F(LeaveFormTest, TheInlineDoneOfAJsonQuestionNeverLeavesTheForm) {
  auto roof = record<app::JsonQuestionData>(kRoof);
  // The row's second text field, whose text the inline Done stores under "Comments".
  tester->enterText(inRow(kRoof, ui::find::byType<ui::TextField>()).at(1), "Leaf guard");
  tester->hideKeyboard();
  tester->pumpAndSettle();
  tester->tap(inRow(kRoof, ui::find::byText("Done")));
  tester->pumpAndSettle();
  EXPECT_TRUE(formOpen());
  EXPECT_FALSE(asked());
  EXPECT_EQ((*roof->additionalData)["Comments"], Json("Leaf guard"));
  // In an editor sheet the same button still closes the sheet, and only the sheet.
  tester->tap(ui::find::byKey(ui::ValueKey("action-Select Answers")));
  tester->pumpAndSettle();
  auto& navigator = ui::Navigator::of(tester->element(row(0)));
  // With the editor sheet open there are three routes.
  ASSERT_EQ(navigator.routes().size(), 3u);
  auto done = ui::find::byText("Done");
  // Once the sheet is open, more than one Done matches. The last match is tapped, and the route
  // count dropping to two shows that only the sheet closed.
  tester->tap(done.at(tester->count(done) - 1));
  tester->pumpAndSettle();
  EXPECT_EQ(navigator.routes().size(), 2u);
  EXPECT_TRUE(formOpen());
}

}  // namespace
