#pragma once
#include <cstdint>
#include <memory>

#include "app/dataTypes/question_data_types/json_question_data.h"
#include "engine/ui/element.h"

namespace app {

// The "defects" and "multi_sig" control: "Add Defect" / "Add Signature" gives the entry to be recorded a
// new id and opens the editor in a sheet; below it, the entries recorded so far.
engine::ui::ViewPtr addComplexQuestion(int64_t position, const std::shared_ptr<JsonQuestionData>& question,
                                       engine::ui::BuildContext& context);

// The "multiple_answer" control: "Select Answers" opens the editor in a sheet two thirds of the screen high;
// below it, one line naming the chosen entries.
engine::ui::ViewPtr multipleAnswerPopUpQuestion(int64_t position, const std::shared_ptr<JsonQuestionData>& question,
                                                engine::ui::BuildContext& context);

// The summary line of a multiple-answer record: ticked names, and "name: value" for other values that are
// not false or the empty text, joined by ", " with every "[" and "]" removed.
std::string multipleAnswerSummary(const engine::Json& additionalData);

}  // namespace app
