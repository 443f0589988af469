/*
 * Wraps a multiple-choice question; its done check and answer entry read the inherited answer.
 */
#include "app/dataTypes/question_data_types/multiple_choice_question_data.h"

#include "app/dataTypes/json_readers.h"

namespace app {

using engine::Json;

MultipleChoiceQuestionData::MultipleChoiceQuestionData(std::optional<std::vector<std::string>> input,
                                                       QuestionData source)
    : questionData(std::move(source)), integerInput(std::move(input)) {
  copyFrom(questionData, true);
}

Json MultipleChoiceQuestionData::toMap() const {
  // The option list is written as a JSON array, or null when there is none.
  return Json{{"question_id", readers::orNull(questionData.questionId)},
              {"integer_input", integerInput ? Json(*integerInput) : Json(nullptr)}};
}

// A null answer or the empty text is unanswered.
bool MultipleChoiceQuestionData::hasBeenAnswered() const { return !answer.is_null() && answer != Json(""); }

Json MultipleChoiceQuestionData::toAnswerMap() const {
  return hasBeenAnswered() ? answerEntry(*this, answer) : Json::object();
}

}  // namespace app
