#pragma once
#include <cstdint>
#include <memory>

#include "app/dataTypes/question_data_types/json_question_data.h"
#include "engine/ui/element.h"

namespace app {

// The editor of a JSON record: one row per entry of its additional data, made of the elements the entry's
// kind calls for (photos, signature pad, whole number, text, the "Breach" reference list, yes/no, date), then
// "Add Defect" (defects: checks and appends the entry being recorded), "Done" (closes the editor sheet; inline
// on the form screen it closes nothing) or nothing (multi-signature). Every change is written into the record at once.
engine::ui::ViewPtr jsonQuestion(int64_t position, const std::shared_ptr<JsonQuestionData>& question,
                                 engine::ui::BuildContext& context);

// The building regulations the "Breach" entry picks from, in the order shown.
const std::vector<std::string>& breachReferences();

}  // namespace app
