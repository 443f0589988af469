/*
 * Renders a yes/no question as two tappable boxes under the required marker and question text. A
 * tap stores the chosen boolean on the record through a weak pointer, writes the record back into
 * the form at its position, logs it and fires the forms update stream, so the next build reads the
 * stored answer to choose which box is highlighted.
 */
#include "app/common/questionWidgets/boolean_question.h"

#include "app/common/questionWidgets/question_widget_support.h"

namespace app {

namespace ui = engine::ui;
namespace Colors = engine::ui::Colors;

namespace {

ViewPtr answerBox(const std::string& label, bool highlighted, std::function<void()> onTap) {
  // A highlighted box is black with white text and a zero-width border; the other is white with
  // black text and a black border 2 wide.
  ui::BoxDecoration decoration{.color = highlighted ? Colors::black : Colors::white,
                               .border = ui::BorderSide{Colors::black, highlighted ? 0.f : 2.f},
                               .borderRadius = ui::BorderRadius::circular(4)};
  return ui::make<ui::GestureDetector>(
      {ui::make<ui::Container>(
           {.width = 120.f,
            .height = 48.f,
            .decoration = decoration,
            .alignment = ui::Alignment::center(),
            .child = ui::text(label, ui::TextStyle{.color = highlighted ? Colors::white : Colors::black},
                              ui::TextAlign::center)}),
       std::move(onTap)},
      ui::ValueKey("boolean-" + label));
}

}  // namespace

ViewPtr booleanQuestion(int64_t position, const std::shared_ptr<BooleanInputQuestionData>& question,
                        BuildContext& context) {
  auto& container = appBlocOf(context);
  auto& theme = *container.themeBloc;
  FormsBloc* forms = container.formsBloc.get();
  // Anything other than a JSON true, null included, counts as not yes, so an unanswered record
  // shows "No" highlighted.
  const bool yes = question->answer == Json(true);
  std::weak_ptr<BooleanInputQuestionData> weak = question;
  // Returns one handler per value; the record is locked at tap time, so a tap after the record is
  // gone does nothing.
  auto choose = [forms, position, weak](bool value) {
    return [forms, position, weak, value] {
      auto record = weak.lock();
      if (!record) return;
      record->answer = value;
      writeBack(*forms, position, record);
      print(value ? "set as true" : "set as false");
      // The update comes after writeBack, so the redraw it triggers sees the new answer in the
      // form.
      forms->updateStream();
    };
  };
  return ui::make<ui::Column>(
      {.children = {requiredMarker(question->questionData, theme),
                    ui::make<ui::Padding>(
                        {ui::EdgeInsets::only(0, 0, 0, 26), questionText(question->questionDescription, theme)}),
                    ui::make<ui::Row>(
                        {.children = {answerBox("Yes", yes, choose(true)), answerBox("No", !yes, choose(false))},
                         .mainAxisAlignment = ui::MainAxisAlignment::spaceEvenly})},
       .crossAxisAlignment = ui::CrossAxisAlignment::start});
}

}  // namespace app
