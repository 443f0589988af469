/*
 * Wraps a yes/no question: the optional input sits beside the record, toMap writes null for no
 * input, and the answer entry always carries the inherited answer.
 */
#include "app/dataTypes/question_data_types/boolean_input_question_data.h"

#include "app/dataTypes/json_readers.h"

namespace app {

using engine::Json;

BooleanInputQuestionData::BooleanInputQuestionData(std::optional<bool> input, QuestionData source)
    : questionData(std::move(source)), booleanInput(input) {
  copyFrom(questionData, false);
}

Json BooleanInputQuestionData::toMap() const {
  return Json{{"question_id", readers::orNull(questionData.questionId)},
              {"boolean_input", readers::orNull(booleanInput)}};
}

Json BooleanInputQuestionData::toAnswerMap() const { return answerEntry(*this, answer); }

}  // namespace app
