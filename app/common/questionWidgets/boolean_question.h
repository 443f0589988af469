#pragma once
#include <cstdint>
#include <memory>

#include "app/dataTypes/question_data_types/boolean_input_question_data.h"
#include "engine/ui/element.h"

namespace app {

// Two boxes, "Yes" and "No"; "Yes" is highlighted only while the answer is exactly true. A tap stores the
// box's value, writes the record back and redraws the form.
engine::ui::ViewPtr booleanQuestion(int64_t position, const std::shared_ptr<BooleanInputQuestionData>& question,
                                    engine::ui::BuildContext& context);

}  // namespace app
