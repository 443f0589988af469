#pragma once
#include <functional>
#include <string>
#include <vector>

#include "app/BLoCs/theme_bloc.h"
#include "engine/runtime/future.h"
#include "engine/ui/navigator.h"

namespace app {

// The sheet every question control opens: modal, over the current screen, top corners rounded with radius
// 25, closed by a pick, a drag down or a tap outside. `fullHeight` lets it grow to the whole screen;
// otherwise the toolkit's standard maximum applies.
engine::Future<std::any> showQuestionSheet(engine::ui::BuildContext& context, engine::ui::WidgetBuilder builder,
                                           bool fullHeight);

// The pick-list form (the site list, the reference list of the JSON editor): rows 50 high with the label
// left-aligned on one line (a longer one ends in an ellipsis, never running into the next row), inset 33 on the left,
// in a region 165 high for up to three rows and two thirds of the screen beyond, scrolling when the rows need more. A
// tap on a row calls onPick with its index and the sheet's context.
engine::ui::ViewPtr pickList(engine::ui::BuildContext& sheetContext, const ThemeBloc& theme,
                             const std::vector<std::string>& labels,
                             const std::function<void(size_t, engine::ui::BuildContext&)>& onPick);
// The height of the pick-list region for n rows on a screen of that height.
float pickListHeight(size_t rows, float screenHeight);

// The single-choice form: rows 50 high, each a check box that never ticks (a tap on it does nothing)
// followed by the item text; a tap elsewhere on the row picks it. The region is n × 50 high; the rows scroll
// when the sheet cannot give that much, so every option can be reached.
engine::ui::ViewPtr singleChoiceList(engine::ui::BuildContext& sheetContext, const ThemeBloc& theme,
                                     const std::vector<std::string>& items,
                                     const std::function<void(size_t, engine::ui::BuildContext&)>& onPick);

}  // namespace app
