#pragma once
#include <memory>

#include "app/dataTypes/question_data_types/integer_input_question_data.h"
#include "engine/ui/element.h"

namespace app {

// A digits-only field for a whole number: each change stores the number (0 for an empty field) as the
// answer and as integerInput, in place and without a redraw. A digit that would take the number beyond the
// signed 64-bit range is refused like a letter.
engine::ui::ViewPtr integerInput(const std::shared_ptr<IntegerInputQuestionData>& question,
                                 engine::ui::BuildContext& context);

}  // namespace app
