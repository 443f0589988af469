/*
 * Builds the site question from the sites service. Ids and display names are gathered in matching
 * order at build time. The answer box shows the picked site's name or the please-select box. A tap
 * opens a pick list of the names, and a pick stores the matching id through pickAnswer.
 */
#include "app/common/questionWidgets/site_choice.h"

#include "app/common/questionWidgets/bottom_sheet.h"
#include "app/common/questionWidgets/pick_answer.h"
#include "app/common/questionWidgets/question_widget_support.h"

namespace app {

namespace ui = engine::ui;

namespace {

void settingModalBottomSheetSorting(BuildContext& context, FormsBloc* forms, const ThemeBloc* theme, int64_t position,
                                    const std::weak_ptr<TextInputQuestionData>& weak,
                                    const std::vector<std::string>& ids, const std::vector<std::string>& names) {
  unawaited(showQuestionSheet(
      context,
      [forms, theme, position, weak, ids, names](BuildContext& sheetContext) {
        // Index i of the picked name selects the id at the same index, since both lists come from
        // one loop.
        return pickList(sheetContext, *theme, names, [forms, position, weak, ids](size_t i, BuildContext& pickedFrom) {
          auto record = weak.lock();
          // If the record is already gone, the pick does nothing and the sheet stays open.
          if (!record) return;
          pickAnswer(*forms, position, record, record->questionData, ids[i], pickedFrom);
        });
      },
      true));
}

}  // namespace

ViewPtr siteChoice(int64_t position, const std::shared_ptr<TextInputQuestionData>& question, BuildContext& context) {
  auto& container = appBlocOf(context);
  FormsBloc* forms = container.formsBloc.get();
  const ThemeBloc* theme = container.themeBloc.get();
  const SitesBloc& sites = *container.sitesBloc;
  std::vector<std::string> ids, names;
  for (const auto& site : sites.getSites()) {
    // A site without an id contributes the empty text, and its name is looked up by that empty
    // text.
    ids.push_back(site.siteId.value_or(""));
    names.push_back(sites.getSiteName(ids.back()));
  }

  ViewPtr answer;
  if (question->questionData.answer.is_null()) {
    answer = pleaseSelectBox(*theme, ui::Colors::white);
  } else {
    const Json& id = question->answer;
    // An id stored as something other than a string is turned into text with textForm before the
    // name lookup.
    std::string name = sites.getSiteName(id.is_string() ? id.get<std::string>() : textForm(id));
    answer = ui::sizedBox(200, 40, ui::make<ui::Center>({ui::text(name, theme->getFonts().blackButtonText())}));
  }
  std::weak_ptr<ui::BuildContext> weakContext = context.weak();
  std::weak_ptr<TextInputQuestionData> weak = question;
  // The tap captures copies of both lists, so the sheet offers the sites as they were at this
  // build.
  auto box =
      ui::make<ui::GestureDetector>({answer,
                                     [weakContext, forms, theme, position, weak, ids, names] {
                                       if (auto c = weakContext.lock())
                                         settingModalBottomSheetSorting(*c, forms, theme, position, weak, ids, names);
                                     }},
                                    ui::ValueKey("answer-box"));
  return ui::make<ui::Column>(
      {.children = {requiredMarker(question->questionData, *theme), questionText(question->questionDescription, *theme),
                    ui::make<ui::Center>({box})},
       .crossAxisAlignment = ui::CrossAxisAlignment::stretch});
}

}  // namespace app
