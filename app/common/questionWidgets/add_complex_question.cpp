/*
 * Builds the controls of JSON-backed questions: "defects"/"multi_sig" and "multiple_answer". Each
 * control shows the question text and a button that opens the jsonQuestion editor in a bottom
 * sheet, followed by what has been recorded so far. Tap handlers and builders hold the record and
 * the context weakly, so a closed screen or a dropped record turns taps and redraws into no-ops.
 * The defects list and the sheet editor redraw on every event of the forms service's status
 * stream, while the multiple-answer summary is computed once per build.
 */
#include "app/common/questionWidgets/add_complex_question.h"

#include <algorithm>

#include "app/common/questionWidgets/bottom_sheet.h"
#include "app/common/questionWidgets/json_question.h"
#include "app/common/questionWidgets/question_widget_support.h"
#include "packages/uuid/uuid.h"

namespace app {

namespace ui = engine::ui;

namespace {

// The key is derived from the label, so the two buttons keep distinct identities across rebuilds.
ViewPtr actionButton(const std::string& label, const ThemeBloc& theme, std::function<void()> onTap) {
  return ui::make<ui::GestureDetector>(
      {ui::make<ui::Align>({ui::Alignment::topLeft(),
                            ui::make<ui::Container>({.height = 48.f,
                                                     .decoration = theme.getDecorations().saveButtonDecorations(),
                                                     .child = ui::make<ui::Center>({ui::text(
                                                         label, ui::TextStyle{.color = ui::Colors::white})})})}),
       std::move(onTap)},
      ui::ValueKey("action-" + label));
}

// The editor inside a sheet, rebuilt at every redraw of the forms service.
ViewPtr editorInSheet(FormsBloc* forms, int64_t position, const std::weak_ptr<JsonQuestionData>& weak) {
  return ui::make<ui::StreamBuilder<bool>>(
      {.stream = forms->statusStream(),
       .initialData = false,
       .builder = [position, weak](BuildContext& sheetContext, const ui::AsyncSnapshot<bool>&) -> ViewPtr {
         auto record = weak.lock();
         return record ? jsonQuestion(position, record, sheetContext) : ui::empty();
       }});
}

// With twoThirds the sheet's content is two thirds of the sheet context's screen height (900 high
// gives 600); otherwise the height stays empty and the container takes its content's size.
void settingModalBottomSheetSorting(BuildContext& context, FormsBloc* forms, int64_t position,
                                    const std::weak_ptr<JsonQuestionData>& weak, bool twoThirds) {
  unawaited(showQuestionSheet(
      context,
      [forms, position, weak, twoThirds](BuildContext& sheetContext) -> ViewPtr {
        std::optional<float> height;
        if (twoThirds) height = ui::MediaQuery::of(sheetContext).size.height * 2 / 3;
        return ui::make<ui::Container>({.height = height,
                                        .padding = ui::EdgeInsets::only(33, 10, 33, 0),
                                        .child = editorInSheet(forms, position, weak)});
      },
      true));
}

ViewPtr recordedEntries(const JsonQuestionData& record, const ThemeBloc& theme) {
  const Json& data = *record.additionalData;
  const Json* list = nullptr;
  // "defects" wins when both keys are present; a null value counts as absent, so a null "defects"
  // falls through to "signatures".
  if (data.contains("defects") && !data["defects"].is_null()) {
    list = &data["defects"];
  } else if (data.contains("signatures") && !data["signatures"].is_null()) {
    list = &data["signatures"];
  }
  ui::Views rows;
  if (list && list->is_array()) {
    for (const auto& entry : *list) {
      if (!entry.is_object()) continue;
      for (auto it = entry.begin(); it != entry.end(); ++it) {
        const std::string& name = it.key();
        // Id fields and photo lists are hidden; every other key of an entry becomes a "name value"
        // row, with non-text values shown through textForm.
        if (name == "defect_id" || name == "photos" || name == "signature_id") continue;
        std::string value = it->is_string() ? it->get<std::string>() : textForm(*it);
        rows.push_back(ui::make<ui::Row>(
            {.children = {ui::text(name, theme.getFonts().blackButtonText()), ui::sizedBox(10, std::nullopt),
                          ui::make<ui::Expanded>({ui::text(value, theme.getFonts().defaultTextFont())})},
             .crossAxisAlignment = ui::CrossAxisAlignment::start}));
        // The spacer and divider follow only a "Location" row, so entries without that key run
        // into the next one with no separator.
        if (name == "Location") {
          rows.push_back(ui::sizedBox(std::nullopt, 15));
          rows.push_back(ui::make<ui::Divider>({.height = 2}));
        }
      }
    }
  }
  // Shrink-wrapped and not scrollable, so the list takes its rows' full height inside the
  // surrounding column.
  return ui::make<ui::ListView>({.children = rows, .shrinkWrap = true, .scrollable = false});
}

}  // namespace

ViewPtr addComplexQuestion(int64_t position, const std::shared_ptr<JsonQuestionData>& question, BuildContext& context) {
  auto& container = appBlocOf(context);
  FormsBloc* forms = container.formsBloc.get();
  const ThemeBloc* theme = container.themeBloc.get();
  // Only "defects" gets the defect label; every other type, "multi_sig" included, shows "Add
  // Signature".
  const bool defects = question->questionType == "defects";
  std::weak_ptr<JsonQuestionData> weak = question;
  std::weak_ptr<ui::BuildContext> weakContext = context.weak();
  auto button = actionButton(defects ? "Add Defect" : "Add Signature", *theme, [weakContext, forms, position, weak] {
    auto record = weak.lock();
    auto c = weakContext.lock();
    if (!record || !c) return;
    // A fresh id is written before the sheet opens, so each tap starts a new entry; types other
    // than these two open the editor with no new id.
    if (record->questionType == "defects") {
      (*record->additionalData)["defect_id"] = packages::uuidV4();
    } else if (record->questionType == "multi_sig") {
      (*record->additionalData)["signature_id"] = packages::uuidV4();
    }
    settingModalBottomSheetSorting(*c, forms, position, weak, false);
  });
  auto list = ui::make<ui::StreamBuilder<bool>>(
      {.stream = forms->statusStream(),
       .initialData = false,
       .builder = [weak, theme](BuildContext&, const ui::AsyncSnapshot<bool>&) -> ViewPtr {
         auto record = weak.lock();
         return record ? recordedEntries(*record, *theme) : ui::empty();
       }});
  return ui::make<ui::Container>(
      {.child = ui::make<ui::Column>(
           {.children = {ui::sizedBox(std::nullopt, 10), questionText(question->questionDescription, *theme), button,
                         ui::sizedBox(std::nullopt, 10), list},
            .crossAxisAlignment = ui::CrossAxisAlignment::stretch})});
}

std::string multipleAnswerSummary(const Json& additionalData) {
  std::string summary;
  for (auto it = additionalData.begin(); it != additionalData.end(); ++it) {
    const Json& value = it.value();
    std::string item;
    // Only an exact JSON true shows the bare key; false and the empty text are dropped, and any
    // other value shows as "key: value". For {"A": true, "B": false, "C": "", "D": "red"} the
    // items are "A" and "D: red".
    if (value == Json(true)) {
      item = it.key();
    } else if (value == Json(false) || value == Json("")) {
      continue;
    } else {
      item = it.key() + ": " + (value.is_string() ? value.get<std::string>() : textForm(value));
    }
    if (!summary.empty()) summary += ", ";
    summary += item;
  }
  // Strips brackets anywhere in the text, which flattens list values and also removes brackets
  // from keys and text answers.
  std::erase_if(summary, [](char c) { return c == '[' || c == ']'; });
  return summary;
}

ViewPtr multipleAnswerPopUpQuestion(int64_t position, const std::shared_ptr<JsonQuestionData>& question,
                                    BuildContext& context) {
  auto& container = appBlocOf(context);
  FormsBloc* forms = container.formsBloc.get();
  const ThemeBloc* theme = container.themeBloc.get();
  std::weak_ptr<JsonQuestionData> weak = question;
  std::weak_ptr<ui::BuildContext> weakContext = context.weak();
  // No id is assigned here; the button only opens the editor, at two thirds of the screen.
  auto button = actionButton("Select Answers", *theme, [weakContext, forms, position, weak] {
    if (auto c = weakContext.lock()) settingModalBottomSheetSorting(*c, forms, position, weak, true);
  });
  return ui::make<ui::Container>(
      {.child = ui::make<ui::Column>(
           {.children = {ui::sizedBox(std::nullopt, 10), questionText(question->questionDescription, *theme), button,
                         ui::sizedBox(std::nullopt, 10), ui::text(multipleAnswerSummary(*question->additionalData))},
            .crossAxisAlignment = ui::CrossAxisAlignment::stretch})});
}

}  // namespace app
