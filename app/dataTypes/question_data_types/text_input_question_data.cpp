/*
 * Wraps the text-like questions; the constructor turns a non-text answer into its text form so the
 * done check and answer entry see a text.
 */
#include "app/dataTypes/question_data_types/text_input_question_data.h"

#include "app/dataTypes/json_readers.h"
#include "engine/runtime/log.h"

namespace app {

using engine::Json;

TextInputQuestionData::TextInputQuestionData(QuestionData source) : questionData(std::move(source)) {
  copyFrom(questionData, false);
  // The text control edits a text: keep the answer in its text form.
  if (!answer.is_null() && !answer.is_string()) answer = engine::textForm(answer);
}

Json TextInputQuestionData::toMap() const {
  return Json{{"question_id", readers::orNull(questionData.questionId)}, {"text_input", readers::orNull(textInput)}};
}

bool TextInputQuestionData::hasBeenAnswered() const {
  if (answer.is_null()) return false;
  // An empty text answer counts only when textInput holds a non-empty text; for example answer ""
  // with textInput "abc" is answered.
  return answer != Json("") || (textInput && !textInput->empty());
}

Json TextInputQuestionData::toAnswerMap() const {
  // An image-upload question always sends the text "true", whatever its answer.
  if (questionType == "image_upload") return answerEntry(*this, "true");
  return hasBeenAnswered() ? answerEntry(*this, answer) : Json::object();
}

}  // namespace app
