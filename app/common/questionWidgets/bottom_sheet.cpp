/*
 * Opens the modal sheet the question controls share and builds two list forms for it, the pick
 * list and the single-choice list. Both lay their rows out through sheetRow, which sizes a row to
 * the screen width and reports a tap as the row's index together with the sheet's context, and
 * both wrap the rows in a left-inset box of fixed height.
 */
#include "app/common/questionWidgets/bottom_sheet.h"

#include "engine/ui/ellipsized_text.h"
#include "engine/ui/media_query.h"

namespace app {

namespace ui = engine::ui;
using ui::BuildContext;
using ui::ViewPtr;

namespace {

constexpr float kRowHeight = 50;

ViewPtr sheetRow(BuildContext& sheetContext, const ThemeBloc& theme, ViewPtr content, size_t index,
                 const std::function<void(size_t, BuildContext&)>& onPick) {
  // The sheet context is held weakly; a tap that arrives after the sheet is gone calls nothing.
  std::weak_ptr<ui::BuildContext> weak = sheetContext.weak();
  return ui::make<ui::GestureDetector>(
      {ui::make<ui::Container>({.width = ui::MediaQuery::of(sheetContext).size.width,
                                .decoration = theme.getDecorations().clearButtonDecoration(),
                                .child = std::move(content)}),
       [weak, index, onPick] {
         if (auto context = weak.lock()) onPick(index, *context);
       }},
      ui::ValueKey("sheet-row-" + std::to_string(index)));
}

}  // namespace

engine::Future<std::any> showQuestionSheet(BuildContext& context, ui::WidgetBuilder builder, bool fullHeight) {
  // isScrollControlled is what lets the sheet grow past the toolkit's default maximum height.
  return ui::showModalBottomSheet(context, std::move(builder),
                                  ui::BottomSheetOptions{.isScrollControlled = fullHeight, .topRadius = 25});
}

float pickListHeight(size_t rows, float screenHeight) {
  // Three rows need 150, which is at most 165, so the region is 165; four rows need 200, so on an
  // 800-high screen the region is about 533. No rows also gives 165.
  return static_cast<float>(rows) * kRowHeight <= 165 ? 165.f : screenHeight * 2 / 3;
}

ViewPtr pickList(BuildContext& sheetContext, const ThemeBloc& theme, const std::vector<std::string>& labels,
                 const std::function<void(size_t, BuildContext&)>& onPick) {
  ui::Views rows;
  for (size_t i = 0; i < labels.size(); ++i) {
    // The label is 30 high with a 20 top margin inside its row.
    auto label = ui::make<ui::Container>({.height = 30.f,
                                          .margin = ui::EdgeInsets::only(0, 20, 0, 0),
                                          .alignment = ui::Alignment::centerLeft(),
                                          .child = ui::ellipsizedText(labels[i])});
    rows.push_back(sheetRow(sheetContext, theme, label, i, onPick));
  }
  float height = pickListHeight(labels.size(), ui::MediaQuery::of(sheetContext).size.height);
  return ui::make<ui::Padding>({ui::EdgeInsets::only(33, 0, 0, 0),
                                ui::sizedBox(std::nullopt, height, ui::make<ui::ListView>({.children = rows}))});
}

ViewPtr singleChoiceList(BuildContext& sheetContext, const ThemeBloc& theme, const std::vector<std::string>& items,
                         const std::function<void(size_t, BuildContext&)>& onPick) {
  ui::Views rows;
  for (size_t i = 0; i < items.size(); ++i) {
    // The check box's value is fixed at false and its handler ignores the change, so only the
    // row's own tap handler acts.
    auto content =
        ui::sizedBox(std::nullopt, kRowHeight,
                     ui::make<ui::Row>({.children = {ui::make<ui::Checkbox>({.value = false, .onChanged = [](bool) {}}),
                                                     ui::make<ui::Expanded>({ui::text(items[i])})}}));
    rows.push_back(sheetRow(sheetContext, theme, content, i, onPick));
  }
  // The region is exactly n × 50, so an empty item list yields a zero-height region.
  float height = static_cast<float>(items.size()) * kRowHeight;
  return ui::make<ui::Padding>({ui::EdgeInsets::only(33, 0, 0, 0),
                                ui::sizedBox(std::nullopt, height, ui::make<ui::ListView>({.children = rows}))});
}

}  // namespace app
