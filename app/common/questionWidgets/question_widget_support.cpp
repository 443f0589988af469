/*
 * Helpers the question controls share for their heading and for storing an edited record in the
 * selected form.
 */
#include "app/common/questionWidgets/question_widget_support.h"

namespace app {

namespace ui = engine::ui;

ViewPtr requiredMarker(const QuestionData& wrapped, const ThemeBloc& theme) {
  if (wrapped.requiredQuestion != true) return ui::empty();
  return ui::make<ui::Row>({.children = {ui::text("*", theme.getFonts().requiredQuestionAsterisk())},
                            .mainAxisAlignment = ui::MainAxisAlignment::end});
}

ViewPtr questionText(const std::optional<std::string>& description, const ThemeBloc& theme) {
  return ui::text(description.value_or(""), theme.getFonts().blackButtonText());
}

void writeBack(FormsBloc& forms, int64_t position, std::shared_ptr<QuestionData> record) {
  const auto& form = forms.getSelectedForm();
  // The position is compared as int64_t, so a negative row is rejected rather than wrapping to a
  // huge index.
  if (!form || position < 0 || position >= static_cast<int64_t>(form->questions().size())) return;
  form->questions()[static_cast<size_t>(position)] = std::move(record);
}

}  // namespace app
