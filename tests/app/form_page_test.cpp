/*
 * Tests the form screen and the dependency gate `app::dependentQuestion` on top of the
 * `FormScreenTest` fixture. `openForm` loads a named fixture form, `row(i)` finds the i-th
 * question row, `question(i)` reaches that row's question data, and `forms()` is the bloc whose
 * `updateStream` makes the screen rebuild. The page tests tap or type and then call
 * `pumpAndSettle` before checking what is shown. The gate tests call `dependentQuestion` directly
 * with hand-built questions, which are checked against the answers of the selected fixture form.
 */
#include <gtest/gtest.h>

#include "app/common/questionWidgets/dependent_question.h"
#include "app/dataTypes/question_data_types/boolean_input_question_data.h"
#include "app/dataTypes/question_data_types/integer_input_question_data.h"
#include "app/dataTypes/question_data_types/text_input_question_data.h"
#include "tests/support/form_fixture.h"

namespace {

namespace ui = engine::ui;
using testing_support::FormScreenTest;

// Fire door inspection rows used here.
constexpr size_t kDoorCount = 5;      // int
// Each constant is an index into the fixture form's question list, used with `row()` and
// `question()`.
constexpr size_t kNoDoorsReason = 6;  // text, shown when the door count is the number 0
constexpr size_t kSelfCloses = 8;     // boolean, hint true
constexpr size_t kClosingFault = 9;   // text, shown when self-closing is false

// Tall enough for every row of the fixture form without scrolling.
class FormPageTest : public FormScreenTest {
 protected:
  // The screen is 390 wide and 4000 tall. The one-row-per-question loop below depends on this
  // height reaching past the last row.
  FormPageTest() { screen = {390, 4000}; }
};

// The title is counted once and found inside row 0, so it is drawn as part of the first question
// row and not as a separate header.
TEST_F(FormPageTest, ShowsTheFormNameOnceAboveTheFirstQuestionAndOneRowPerQuestion) {
  auto form = openForm("fire_door_inspection");
  EXPECT_EQ(tester->count(ui::find::byText("Fire Door Inspection")), 1u);
  EXPECT_TRUE(tester->exists(FormScreenTest::inRow(0, ui::find::byText("Fire Door Inspection"))));
  // Every index from 0 to size-1 must have a row. Asking for `row(size)` then shows there is no
  // extra row after the last question.
  for (size_t i = 0; i < form->questions().size(); ++i) EXPECT_TRUE(tester->exists(row(i))) << i;
  EXPECT_FALSE(tester->exists(row(form->questions().size())));
  EXPECT_TRUE(tester->exists(ui::find::byIcon(ui::IconData::arrowBack)));
}

// Two empty states are checked: no selected form at all, and a selected form whose question list
// is empty. Neither draws a row. The second also draws no title, because the title only appears in
// row 0.
TEST_F(FormPageTest, WithoutASelectedFormOrQuestionsTheBodyIsEmpty) {
  openForm("fire_door_inspection");
  forms().setSelectedForm(nullptr);
  // Changing the selection alone does not redraw. `updateStream` asks for a rebuild, and
  // `pumpAndSettle` runs frames until the screen is stable.
  forms().updateStream();
  tester->pumpAndSettle();
  EXPECT_FALSE(tester->exists(row(0)));
  forms().setSelectedForm(
      std::make_shared<app::FormData>("empty", "Nothing Here", "x", std::vector<std::shared_ptr<app::QuestionData>>{}));
  forms().updateStream();
  tester->pumpAndSettle();
  EXPECT_FALSE(tester->exists(ui::find::byText("Nothing Here")));  // the title belongs to the first row
}

// While hidden, the dependent row keeps only its padding height. A tap on a yes/no answer both
// stores the boolean and redraws the form, so the dependent question appears or disappears at
// once.
TEST_F(FormPageTest, AYesNoTapRedrawsTheWholeFormAndOpensItsDependentQuestion) {
  openForm("fire_door_inspection");
  const auto fault = ui::find::byText("Describe the closing or latching fault");
  EXPECT_FALSE(tester->exists(fault));
  // Hidden but padded: the row keeps the question padding's height.
  EXPECT_FLOAT_EQ(tester->getRect(row(kClosingFault)).height, 30.f);

  // `inRow` limits the search to the self-closing row, so the "No" of another yes/no question is
  // not tapped.
  tester->tap(inRow(kSelfCloses, ui::find::byText("No")));
  tester->pumpAndSettle();
  EXPECT_TRUE(tester->exists(fault));
  EXPECT_EQ(question(kSelfCloses)->answer, app::Json(false));
  tester->tap(inRow(kSelfCloses, ui::find::byText("Yes")));
  tester->pumpAndSettle();
  EXPECT_FALSE(tester->exists(fault));
}

// Entering "0" stores the integer 0 (`Json(0)`, not the text "0") without a redraw. The dependent
// reason only appears after an explicit `updateStream`.
TEST_F(FormPageTest, ATypedAnswerOpensItsDependentOnlyAtTheNextRedraw) {
  openForm("fire_door_inspection");
  const auto reason = ui::find::byText("Why could no doors be inspected?");
  EXPECT_FALSE(tester->exists(reason));
  tester->enterText(inRow(kDoorCount, ui::find::byType<ui::TextField>()), "0");
  tester->pumpAndSettle();
  EXPECT_EQ(question(kDoorCount)->answer, app::Json(0));
  EXPECT_FALSE(tester->exists(reason));  // typing does not redraw
  forms().updateStream();
  tester->pumpAndSettle();
  EXPECT_TRUE(tester->exists(reason));
}

// The gate on its own, against the selected form of the fixture.
struct GateCase {
  // One gate check: the door count's answer, the first dependency's type, value and question id,
  // and whether the child is expected back.
  const char* name;
  app::Json targetAnswer;
  const char* type;
  app::Json value;
  const char* dependsOn;
  bool shown;
};

// The cases show how the gate decides. It passes only when the first dependency's type is "int",
// "text" or "boolean", the id names a question of the form, and that question's answer equals the
// value. The types need not match the question's kind: "boolean" passes against the int door
// count. 3 does not equal "3", and null does not equal "".
TEST_F(FormPageTest, TheGateComparesTheFirstDependencyByPlainEquality) {
  openForm("fire_door_inspection");
  const GateCase cases[] = {
      {"int equal", 3, "int", 3, "fd_door_count", true},
      {"int against digits", 3, "int", "3", "fd_door_count", false},
      {"text equal", "3", "text", "3", "fd_door_count", true},
      {"boolean equal", true, "boolean", true, "fd_door_count", true},
      {"boolean unequal", false, "boolean", true, "fd_door_count", false},
      {"absent equals absent", nullptr, "text", nullptr, "fd_door_count", true},
      {"absent against a value", nullptr, "text", "", "fd_door_count", false},
      {"other type", 3, "number", 3, "fd_door_count", false},
      {"unknown id", 3, "int", 3, "no_such_question", false},
  };
  // The element of row 0 serves as the context from which the gate reaches the selected form's
  // questions.
  auto& context = tester->element(row(0));
  for (const auto& c : cases) {
    // The answer is written straight onto the fixture question. The gate reads it at call time, so
    // no redraw is needed between cases.
    question(kDoorCount)->answer = c.targetAnswer;
    app::TextInputQuestionData gated{app::QuestionData{}};
    gated.questionType = "text";
    app::DependencyData first{c.type, c.value, std::string(c.dependsOn)};
    // A second dependency that would always fail is never looked at.
    app::DependencyData second{"int", 999, std::string("fd_door_count")};
    gated.dependencies = std::vector<app::DependencyData>{first, second};
    auto child = ui::text("child");
    // When shown, the gate hands back the same child. Any other result counts as hidden.
    EXPECT_EQ(app::dependentQuestion(gated, context, child) == child, c.shown) << c.name;
  }
  // A question with no dependency list, or with an empty one, always gets its child back.
  app::TextInputQuestionData free{app::QuestionData{}};
  auto child = ui::text("child");
  EXPECT_EQ(app::dependentQuestion(free, context, child), child);
  free.dependencies = std::vector<app::DependencyData>{};
  EXPECT_EQ(app::dependentQuestion(free, context, child), child);
}

// A twin with the same id answering 7 is appended after the original, which answers 1. The
// dependency wants 7 and still fails, so the lookup stops at the first question with that id in
// list order.
TEST_F(FormPageTest, OnlyTheFirstQuestionWithTheIdIsCompared) {
  auto form = openForm("fire_door_inspection");
  auto twin = std::make_shared<app::IntegerInputQuestionData>(app::QuestionData{});
  twin->questionId = "fd_door_count";
  twin->answer = 7;
  form->questions().push_back(twin);
  question(kDoorCount)->answer = 1;
  app::TextInputQuestionData gated{app::QuestionData{}};
  gated.dependencies = std::vector<app::DependencyData>{{"int", 7, std::string("fd_door_count")}};
  auto child = ui::text("child");
  EXPECT_NE(app::dependentQuestion(gated, tester->element(row(0)), child), child);
}

// The second dependency has no type and no question id, which shows that absent fields print as
// null. Only the tag before "::" on each debug line is compared, in order.
TEST_F(FormPageTest, EveryGateWritesItsDebugLines) {
  openForm("fire_door_inspection");
  engine::OutputCapture capture;
  app::TextInputQuestionData gated{app::QuestionData{}};
  gated.questionType = "text";
  gated.dependencies = std::vector<app::DependencyData>{{"boolean", false, std::string("fd_self_closes")},
                                                        {std::nullopt, "open", std::nullopt}};
  app::dependentQuestion(gated, tester->element(row(0)), ui::text("child"));
  std::vector<std::string> tags;
  // `find` returns `npos` when a line has no "::", and `substr(0, npos)` then keeps the whole
  // line.
  for (const auto& line : capture.texts(engine::OutputChannel::Debug)) tags.push_back(line.substr(0, line.find("::")));
  EXPECT_EQ(tags,
            (std::vector<std::string>{"QuetionDependenciesDependencies", "DependentChemicalDetails", "DependencyLength",
                                      "DependentChemicalDetails", "Dependency", "DependentChemicalDetails"}));
  EXPECT_TRUE(capture.contains("Dependency:: "));
  EXPECT_TRUE(capture.contains(":: fd_self_closes: "));
  // The first line lists every dependency in the text form of its map, absent fields as null.
  engine::Json maps = engine::Json::array();
  // The expected text form is built from each dependency's `toMap()` and asserted first. The later
  // search in the first debug line therefore looks for a known string.
  for (const auto& d : *gated.dependencies) maps.push_back(d.toMap());
  ASSERT_EQ(engine::textForm(maps),
            "[{type: boolean, value: false, question_id: fd_self_closes}, "
            "{type: null, value: open, question_id: null}]");
  EXPECT_NE(capture.texts(engine::OutputChannel::Debug).at(0).find(":: " + engine::textForm(maps) + ": "),
            std::string::npos);
}

}  // namespace
