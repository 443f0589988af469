/*
 * Builds a single-choice question: its description, then a box showing the current answer or a
 * please-select prompt. Tapping the box opens a sheet that lists the options read from
 * dataType["data_type"]. A pick is passed to pickAnswer with the record's question data and the
 * picker's context. The options are copied into each handler when the build runs, so the sheet
 * shows the list as this build read it.
 */
#include "app/common/questionWidgets/multiple_choice.h"

#include "app/common/questionWidgets/bottom_sheet.h"
#include "app/common/questionWidgets/pick_answer.h"
#include "app/common/questionWidgets/question_widget_support.h"
#include "app/developerTools/simple_console_debugging.h"

namespace app {

namespace ui = engine::ui;

namespace {

void settingModalBottomSheetSorting(BuildContext& context, FormsBloc* forms, const ThemeBloc* theme, int64_t position,
                                    const std::weak_ptr<MultipleChoiceQuestionData>& weak,
                                    const std::vector<std::string>& items) {
  unawaited(showQuestionSheet(
      context,
      [forms, theme, position, weak, items](BuildContext& sheetContext) {
        // The index the list reports selects from this same copy of items, so the stored answer
        // always matches the label that was tapped.
        return singleChoiceList(sheetContext, *theme, items,
                                [forms, position, weak, items](size_t i, BuildContext& pickedFrom) {
                                  auto record = weak.lock();
                                  // A record discarded while the sheet was open makes the pick do
                                  // nothing.
                                  if (!record) return;
                                  pickAnswer(*forms, position, record, record->questionData, items[i], pickedFrom);
                                });
      },
      false));
}

}  // namespace

ViewPtr multipleChoice(int64_t position, const std::shared_ptr<MultipleChoiceQuestionData>& question,
                       BuildContext& context) {
  auto& container = appBlocOf(context);
  FormsBloc* forms = container.formsBloc.get();
  const ThemeBloc* theme = container.themeBloc.get();
  print(question->dataType ? textForm(*question->dataType) : "null");
  std::vector<std::string> items;
  const Json* list = nullptr;
  // Only an object dataType with a "data_type" key is looked into; anything else leaves the list
  // empty and is logged.
  if (question->dataType && question->dataType->is_object() && question->dataType->contains("data_type")) {
    list = &(*question->dataType)["data_type"];
  }
  if (list && list->is_array()) {
    // Options that are not texts are shown as their JSON text, so an option 5 is listed and
    // answered as "5".
    for (const auto& item : *list) items.push_back(item.is_string() ? item.get<std::string>() : textForm(item));
  } else {
    simpleConsoleDebugging("multipleChoice", currentTrace(),
                           "no option list under data_type of " + question->questionId.value_or("null"),
                           "the sheet opens empty");
  }

  ViewPtr answer;
  // A null answer means nothing is chosen yet; any other value is shown as its text form in a
  // fixed 200 by 40 box.
  if (question->questionData.answer.is_null()) {
    answer = pleaseSelectBox(*theme, theme->getColors().secondary());
  } else {
    // Below the top of its box, where the focus ring goes round it under the question.
    answer = ui::sizedBox(
        200, 40,
        ui::make<ui::Padding>(
            {ui::EdgeInsets::only(0, 8, 0, 0),
             ui::make<ui::Align>({ui::Alignment::topLeft(), ui::text(textForm(question->questionData.answer))})}));
  }
  std::weak_ptr<ui::BuildContext> weakContext = context.weak();
  std::weak_ptr<MultipleChoiceQuestionData> weak = question;
  auto box = ui::make<ui::GestureDetector>({answer,
                                            [weakContext, forms, theme, position, weak, items] {
                                              if (auto c = weakContext.lock())
                                                settingModalBottomSheetSorting(*c, forms, theme, position, weak, items);
                                            }},
                                           ui::ValueKey("answer-box"));
  return ui::make<ui::Column>({.children = {questionText(question->questionDescription, *theme),
                                            ui::make<ui::Align>({ui::Alignment::centerLeft(), box})},
                               .crossAxisAlignment = ui::CrossAxisAlignment::start});
}

}  // namespace app
