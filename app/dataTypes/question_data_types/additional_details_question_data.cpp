#include "app/dataTypes/question_data_types/additional_details_question_data.h"

#include "app/dataTypes/json_readers.h"

namespace app {

using engine::Json;

AdditionalDetailsQuestionData::AdditionalDetailsQuestionData(std::shared_ptr<Json> data, QuestionData source)
    : questionData(std::move(source)),
      additionalData(data ? std::move(data) : std::make_shared<Json>(Json::object())),
      initialData(*additionalData) {
  copyFrom(questionData, true);
}

AdditionalDetailsQuestionData AdditionalDetailsQuestionData::fromJson(const Json& json) {
  auto map = readDataType(json);
  if (!map) throw readers::JsonTypeError("Expected an object, a text or a list for \"data_type\" but found null");
  for (auto& [key, value] : map->items()) {
    if (value == Json("text") || value == Json("date") || value == Json("chemical_and_date"))
      value = nullptr;
    else if (value == Json("int"))
      value = 0;
    else if (value == Json("boolean"))
      value = false;
  }
  QuestionData questionData = QuestionData::fromJson(json);
  // An object data type is rewritten in place, so the question record sees the same map.
  if (readers::valueAt(json, "data_type").is_object()) questionData.dataType = map;
  return AdditionalDetailsQuestionData(std::move(map), std::move(questionData));
}

bool AdditionalDetailsQuestionData::hasBeenAnswered() const {
  if (!additionalData->is_object()) return true;
  for (const auto& [key, value] : additionalData->items())
    if (value == Json("")) return false;
  return true;
}

Json AdditionalDetailsQuestionData::toAnswerMap() const {
  // A part-filled question sends what it holds: the rule above is the DONE check of a required one.
  const bool sent = hasBeenAnswered() || holdsEnteredValue(*additionalData, initialData);
  return sent ? answerEntry(*this, *additionalData) : Json::object();
}

}  // namespace app
