#pragma once
#include <cstdint>
#include <memory>

#include "app/dataTypes/question_data_types/text_input_question_data.h"
#include "engine/ui/element.h"

namespace app {

// The site question: the answer box shows the chosen site's name and opens the pick list of the sites
// service's sites; a pick stores the site id in the record and its questionData, writes the record back and
// redraws the form.
engine::ui::ViewPtr siteChoice(int64_t position, const std::shared_ptr<TextInputQuestionData>& question,
                               engine::ui::BuildContext& context);

}  // namespace app
