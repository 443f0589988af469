#pragma once
#include <memory>

#include "app/dataTypes/form_data.h"
#include "app/dataTypes/question_data.h"
#include "engine/ui/element.h"

namespace app {

// The visibility gate of a question: `child` while the first of the question's dependencies holds against
// the selected form's answers (no dependencies: always), else the empty view. Evaluated at build time only.
// Whether the gate lets the question through against the form's answers, as dependentQuestion decides
// it (without its log lines).
bool dependencyHolds(const QuestionData& question, const FormData& form);

engine::ui::ViewPtr dependentQuestion(const QuestionData& question, engine::ui::BuildContext& context,
                                      engine::ui::ViewPtr child);

}  // namespace app
