#include "app/common/questionWidgets/signature_pop_up_question.h"

#include "app/common/questionWidgets/question_widget_support.h"

namespace app {

namespace ui = engine::ui;

// Until the signature flow exists, the row is the plain button and the pad an empty area.
ViewPtr signaturePopUpQuestion(int64_t /*position*/, BuildContext& context) {
  const ThemeBloc& theme = *appBlocOf(context).themeBloc;
  return ui::make<ui::ElevatedButton>(
      {.onPressed = [] {},
       .child = ui::text("DONE", theme.getFonts().defaultWhiteTextFont()),
       .style = ui::ButtonStyle{.backgroundColor = ui::Colors::black, .minHeight = 48}});
}

ViewPtr signaturePageView(std::string /*mode*/, std::optional<std::string> /*questionId*/,
                          std::optional<std::string> /*signatureId*/, std::shared_ptr<JsonQuestionData> /*question*/) {
  return ui::empty();
}

}  // namespace app
