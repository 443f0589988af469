/*
 * Wraps a whole-number question; its done check and answer entry read the inherited answer, while
 * toMap writes integerInput.
 */
#include "app/dataTypes/question_data_types/integer_input_question_data.h"

#include "app/dataTypes/json_readers.h"

namespace app {

using engine::Json;

IntegerInputQuestionData::IntegerInputQuestionData(QuestionData source) : questionData(std::move(source)) {
  copyFrom(questionData, false);
}

Json IntegerInputQuestionData::toMap() const {
  return Json{{"question_id", readers::orNull(questionData.questionId)}, {"integer_input", integerInput}};
}

// A null answer or the text "None" is unanswered; 0 and any other value count as answered.
bool IntegerInputQuestionData::hasBeenAnswered() const { return !answer.is_null() && answer != Json("None"); }

Json IntegerInputQuestionData::toAnswerMap() const {
  return hasBeenAnswered() ? answerEntry(*this, answer) : Json::object();
}

}  // namespace app
