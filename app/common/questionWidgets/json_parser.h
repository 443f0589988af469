#pragma once
#include <cstdint>
#include <memory>

#include "app/dataTypes/question_data_types/additional_details_question_data.h"
#include "engine/ui/element.h"

namespace app {

// The owner-details and additional-details control: one labelled field per entry. "Full Name" and
// "Trading Name" still empty (null) are filled from the signed-in user's stored profile, with one redraw
// request each; every keystroke rebuilds the entries as texts and writes the record back, without a redraw.
engine::ui::ViewPtr jsonParser(int64_t position, const std::shared_ptr<AdditionalDetailsQuestionData>& question,
                               engine::ui::BuildContext& context);

}  // namespace app
