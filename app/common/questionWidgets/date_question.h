#pragma once
#include <cstdint>
#include <memory>
#include <optional>

#include "app/dataTypes/question_data_types/text_input_question_data.h"
#include "engine/runtime/future.h"
#include "engine/ui/pickers.h"
#include "packages/date_time/date_time.h"

namespace app {

// The read-only field of a "date", "time" or "datetime" question; a tap opens the picker(s) and a pick stores
// the local ISO-8601 text as the answer, in place and without a redraw, and shows it in the kind's pattern.
// Built while the record holds an answer, the field shows that answer in the same pattern.
engine::ui::ViewPtr date(int64_t position, const std::shared_ptr<TextInputQuestionData>& question,
                         engine::ui::BuildContext& context);

// The look both pickers open in: light, black on white.
engine::ui::ViewPtr pickerTheme(engine::ui::BuildContext& context, engine::ui::ViewPtr child);
// The date picker of the form's date entries: today first, 1 January 2010 to 364 days ahead; no value when
// cancelled. The day comes back at local midnight.
engine::Future<std::optional<packages::DateTime>> pickFormDate(engine::ui::BuildContext& context);

}  // namespace app
