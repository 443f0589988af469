#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/dataTypes/question_data_types/json_question_data.h"
#include "engine/ui/element.h"

namespace app {

// The row of the "sign" question: the form's DONE button, which leads to the signature page.
engine::ui::ViewPtr signaturePopUpQuestion(int64_t position, engine::ui::BuildContext& context);

// The signature page in the mode the JSON editor shows it in ("multi_sign") for the entry being recorded;
// the editor places it in a box 400 high.
engine::ui::ViewPtr signaturePageView(std::string mode, std::optional<std::string> questionId,
                                      std::optional<std::string> signatureId,
                                      std::shared_ptr<JsonQuestionData> question);

}  // namespace app
