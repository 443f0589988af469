#pragma once
#include <cstdint>
#include <memory>

#include "app/dataTypes/question_data_types/text_input_question_data.h"
#include "engine/ui/element.h"

namespace app {

// A one-line text field; every keystroke stores the whole text as the answer and writes the record back,
// without a redraw.
engine::ui::ViewPtr textQuestion(int64_t position, const std::shared_ptr<TextInputQuestionData>& question,
                                 engine::ui::BuildContext& context);

}  // namespace app
