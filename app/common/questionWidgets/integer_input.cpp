/*
 * Builds a whole-number question: the required marker, the description and a digits-only text
 * field bound to the record. The field starts empty when the stored number is 0, so an unanswered
 * question and an answer of 0 look alike. Each change parses the whole text. A text that parses
 * updates both stored numbers and becomes the text to fall back to. A text that does not parse
 * puts the last accepted text back into the field.
 */
#include "app/common/questionWidgets/integer_input.h"

#include <charconv>

#include "app/common/questionWidgets/question_widget_support.h"
#include "app/developerTools/simple_console_debugging.h"

namespace app {

namespace ui = engine::ui;

namespace {

// The field lets only digits through, so the text is empty or a run of digits.
std::optional<int64_t> readNumber(const std::string& text) {
  // An empty field counts as 0 rather than as no number.
  if (text.empty()) return 0;
  int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Only a parse that uses every character counts; a run of digits too long for int64_t, such as
  // "9223372036854775808", fails with out-of-range and gives no number.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

ViewPtr integerInput(const std::shared_ptr<IntegerInputQuestionData>& question, BuildContext& context) {
  auto& theme = *appBlocOf(context).themeBloc;
  simpleConsoleDebugging("integerInput", currentTrace(), std::to_string(question->integerInput));
  std::string initial = question->integerInput == 0 ? "" : std::to_string(question->integerInput);
  auto controller = ui::TextEditingController::create(initial);
  // The last text the record accepted; a refused digit puts it back.
  auto accepted = std::make_shared<std::string>(initial);
  std::weak_ptr<IntegerInputQuestionData> weak = question;
  std::weak_ptr<ui::TextEditingController> weakController = controller;
  auto field = ui::make<ui::TextField>({.controller = controller,
                                        .decoration = {.labelText = ""},
                                        .keyboardType = ui::TextInputType::numberSignedDecimal,
                                        .allowPattern = "[0-9]",
                                        .onChanged = [weak, weakController, accepted](const std::string& text) {
                                          auto record = weak.lock();
                                          // The record is held weakly, so a change that arrives
                                          // after the record is discarded is dropped.
                                          if (!record) return;
                                          auto number = readNumber(text);
                                          if (!number) {
                                            // If the controller is already gone, the refused text
                                            // is neither stored nor replaced.
                                            if (auto c = weakController.lock()) c->setText(*accepted);
                                            return;
                                          }
                                          *accepted = text;
                                          record->answer = *number;
                                          record->integerInput = *number;
                                        }});
  return ui::make<ui::Column>({.children = {requiredMarker(question->questionData, theme),
                                            questionText(question->questionDescription, theme), field},
                               .crossAxisAlignment = ui::CrossAxisAlignment::start});
}

}  // namespace app
