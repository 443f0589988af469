/*
 * Builds and checks questions whose answer is a JSON object with one entry per key of the data
 * type. fromJson turns each kind in the data type into a starting value with initialValue, and the
 * constructor keeps those entries as initialData. hasBeenAnswered tests each entry with missing,
 * using the kind that kindOf finds in the inherited dataType. toAnswerMap sends a single entry for
 * defects and multi-signature questions and the whole map otherwise, and resetAdditionalData sets
 * text and boolean entries back.
 */
#include "app/dataTypes/question_data_types/json_question_data.h"

#include "app/dataTypes/json_readers.h"
#include "engine/runtime/log.h"

namespace app {

using engine::Json;

namespace {

// An unknown kind is logged and becomes its own name as the starting value; for example the kind
// "photo" starts as the text "photo".
Json initialValue(const std::string& kind) {
  if (kind == "photos" || kind == "breach") return Json::object();
  if (kind == "text" || kind == "date") return "";
  if (kind == "int") return 0;
  if (kind == "boolean") return false;
  engine::print(kind);
  return kind;
}

// The kind of an entry: its value under the same key in the data type, when that is a text.
std::string kindOf(const std::shared_ptr<Json>& dataType, const std::string& key) {
  // An empty kind matches no rule in missing, so an entry without a text kind never counts as
  // missing.
  if (!dataType || !dataType->is_object()) return "";
  auto it = dataType->find(key);
  return it != dataType->end() && it->is_string() ? it->get<std::string>() : "";
}

bool missing(const std::string& key, const std::string& kind, const Json& value) {
  // For these kinds only null or the empty text is missing; for example an int entry still at 0
  // counts as given.
  static const char* const blankable[] = {"photos", "breach", "int", "date", "time", "datetime", "boolean"};
  for (const char* k : blankable)
    if (kind == k) return value.is_null() || value == Json("");
  if (kind == "text") {
    // An Other entry may stay as the empty text; only null makes it missing.
    if (key == "Other" || key == "Other (please specify)") return value.is_null();
    return value.is_null() || value == Json("");
  }
  return false;
}

}  // namespace

JsonQuestionData::JsonQuestionData(std::shared_ptr<Json> data, QuestionData source)
    : questionData(std::move(source)),
      additionalData(data ? std::move(data) : std::make_shared<Json>(Json::object())),
      initialData(*additionalData) {
  copyFrom(questionData, true);
}

JsonQuestionData JsonQuestionData::fromJson(const Json& json) {
  const Json& dataType = readers::requireObject(readers::valueAt(json, "data_type"), "data_type");
  auto additional = std::make_shared<Json>(Json::object());
  for (const auto& [key, kind] : dataType.items()) {
    // Example: {"name": "text", "count": "int"} becomes {"name": "", "count": 0}, and a kind that
    // is not a text stops the read.
    if (!kind.is_string())
      throw readers::JsonTypeError("Expected a text for the kind of \"" + key + "\" but found " +
                                   std::string(kind.type_name()));
    (*additional)[key] = initialValue(kind.get<std::string>());
  }
  return JsonQuestionData(std::move(additional), QuestionData::fromJson(json));
}

Json JsonQuestionData::toMap() const {
  return Json{{"question_id", readers::orNull(questionData.questionId)}, {"additional_data", *additionalData}};
}

// Writes the source record's map, not the one toMap builds.
Json JsonQuestionData::toJson() const { return questionData.toMap(); }

bool JsonQuestionData::hasBeenAnswered() const {
  if (!additionalData->is_object()) return true;
  for (const auto& [key, value] : additionalData->items())
    if (missing(key, kindOf(dataType, key), value)) return false;
  return true;
}

Json JsonQuestionData::toAnswerMap() const {
  auto entryOf = [this](const char* key) {
    auto it = additionalData->is_object() ? additionalData->find(key) : additionalData->end();
    return it == additionalData->end() ? Json(nullptr) : *it;
  };
  // These send one entry without the done check: null when the key is absent or the data is not an
  // object.
  if (questionType == "defects") return answerEntry(*this, entryOf("defects"));
  if (questionType == "multi_sig") return answerEntry(*this, entryOf("signatures"));
  // A part-filled question sends what it holds: the JSON rule is the DONE check of a required one.
  const bool sent = hasBeenAnswered() || holdsEnteredValue(*additionalData, initialData);
  return sent ? answerEntry(*this, *additionalData) : Json::object();
}

void JsonQuestionData::resetAdditionalData() {
  if (!dataType || !dataType->is_object()) return;
  // A non-object is replaced so the keyed writes below work; keys missing from the data are added,
  // and initialData is left as it was.
  if (!additionalData->is_object()) *additionalData = Json::object();
  for (const auto& [key, kind] : dataType->items()) {
    if (kind == Json("text"))
      (*additionalData)[key] = "";
    else if (kind == Json("boolean"))
      (*additionalData)[key] = false;
  }
}

}  // namespace app
