#pragma once
#include <cstdint>
#include <memory>

#include "app/dataTypes/question_data_types/multiple_choice_question_data.h"
#include "engine/ui/element.h"

namespace app {

// A single-choice question: the answer box ("Please Select Answer" until something is picked) opens the
// sheet of the options listed under "data_type"; a pick stores the option's text in the record and its
// questionData, writes the record back and redraws the form.
engine::ui::ViewPtr multipleChoice(int64_t position, const std::shared_ptr<MultipleChoiceQuestionData>& question,
                                   engine::ui::BuildContext& context);

}  // namespace app
