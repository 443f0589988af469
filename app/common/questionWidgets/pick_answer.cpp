/*
 * Shared by the pick sheets: pickAnswer stores a picked value and closes the sheet, and
 * pleaseSelectBox draws the empty answer box.
 */
#include "app/common/questionWidgets/pick_answer.h"

#include "app/BLoCs/theme_bloc.h"
#include "app/common/questionWidgets/question_widget_support.h"
#include "app/developerTools/simple_console_debugging.h"

namespace app {

namespace ui = engine::ui;

void pickAnswer(FormsBloc& forms, int64_t position, const std::shared_ptr<QuestionData>& record, QuestionData& wrapped,
                Json value, BuildContext& sheetContext) {
  // Both copies are set because the controls read either one: siteChoice tests questionData's
  // answer but shows the record's answer.
  record->answer = value;
  wrapped.answer = std::move(value);
  writeBack(forms, position, record);
  simpleConsoleDebugging("Selecting From Multi Choice", currentTrace(), "Pushed the button");
  // The sheet closes before updateStream rebuilds the form from the written-back record.
  ui::Navigator::pop(sheetContext);
  forms.updateStream();
}

ViewPtr pleaseSelectBox(const ThemeBloc& theme, ui::Color textColor) {
  return ui::make<ui::Container>(
      {.height = 48.f,
       .margin = ui::EdgeInsets::all(16),
       .decoration = theme.getDecorations().saveButtonDecorations(),
       .child = ui::make<ui::Center>({ui::text("Please Select Answer", ui::TextStyle{.color = textColor})})});
}

}  // namespace app
