/*
 * Builds a free-text question: the required marker, the question text and a sentence-capitalised
 * text field bound to the record's answer.
 */
#include "app/common/questionWidgets/text_question.h"

#include "app/common/questionWidgets/question_widget_support.h"

namespace app {

namespace ui = engine::ui;

ViewPtr textQuestion(int64_t position, const std::shared_ptr<TextInputQuestionData>& question, BuildContext& context) {
  auto& container = appBlocOf(context);
  auto& theme = *container.themeBloc;
  FormsBloc* forms = container.formsBloc.get();
  // Only a string answer is shown; a null answer or any other JSON value starts the field empty.
  auto controller =
      ui::TextEditingController::create(question->answer.is_string() ? question->answer.get<std::string>() : "");
  std::weak_ptr<TextInputQuestionData> weak = question;
  auto field = ui::make<ui::TextField>({.controller = controller,
                                        .decoration = {.labelText = ""},
                                        .keyboardType = ui::TextInputType::text,
                                        .textCapitalization = ui::TextCapitalization::sentences,
                                        .onChanged = [forms, position, weak](const std::string& text) {
                                          // The record is held weakly, so a field that outlives
                                          // its record edits nothing. Each change replaces the
                                          // answer with the full text and writes the record back
                                          // without calling updateStream, so the form is not
                                          // rebuilt.
                                          auto record = weak.lock();
                                          if (!record) return;
                                          record->answer = text;
                                          writeBack(*forms, position, record);
                                        }});
  return ui::make<ui::Column>({.children = {requiredMarker(question->questionData, theme),
                                            questionText(question->questionDescription, theme), field},
                               .crossAxisAlignment = ui::CrossAxisAlignment::start});
}

}  // namespace app
