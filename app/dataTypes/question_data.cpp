/*
 * Reads the fields every question shares, writes them back for log lines, and decides per question
 * type whether a question passes its form's completion check and what answer map it sends. Both
 * decisions dispatch on questionType and then downcast with as<> to the record kind that
 * convertSectionedQuestionsToObjects builds for that type. A mismatched record throws logic_error,
 * and a type with no rule throws invalid_argument. answerEntry shapes one answer map, and
 * holdsEnteredValue tells whether entries differ from their starting values.
 */
#include "app/dataTypes/question_data.h"

#include <stdexcept>
#include <typeinfo>

#include "app/dataTypes/json_readers.h"
#include "app/dataTypes/question_data_types/additional_details_question_data.h"
#include "app/dataTypes/question_data_types/address_question_data.h"
#include "app/dataTypes/question_data_types/boolean_input_question_data.h"
#include "app/dataTypes/question_data_types/integer_input_question_data.h"
#include "app/dataTypes/question_data_types/json_question_data.h"
#include "app/dataTypes/question_data_types/multiple_choice_question_data.h"
#include "app/dataTypes/question_data_types/text_input_question_data.h"
#include "app/developerTools/simple_console_debugging.h"
#include "engine/runtime/log.h"

namespace app {

using engine::Json;

std::shared_ptr<Json> readDataType(const Json& json) {
  // valueAt throws if json itself is not an object.
  const Json& v = readers::valueAt(json, "data_type");
  if (v.is_null()) return nullptr;
  if (v.is_object()) return std::make_shared<Json>(v);
  // For example, "data_type": "date" becomes the shared map {"data_type": "date"}.
  if (v.is_string() || v.is_array()) return std::make_shared<Json>(Json{{"data_type", v}});
  throw readers::JsonTypeError("Expected an object, a text or a list for \"data_type\" but found " +
                               std::string(v.type_name()));
}

QuestionData QuestionData::fromJson(const Json& json) {
  readers::requireObject(json, "question");
  QuestionData q;
  const Json& deps = readers::valueAt(json, "dependencies");
  // Dependencies are parsed only when present; otherwise the optional stays empty, and toMap
  // writes it as null.
  if (!deps.is_null()) q.dependencies = populateDependencies(deps);
  q.dataType = readDataType(json);
  q.questionType = readers::text(json, "question_type");
  // Only a boolean question starts with an answer, and only when the JSON gives none.
  if (readers::valueAt(json, "answer").is_null() && q.questionType == "boolean")
    q.answer = readers::valueAt(json, "answer_hint") == Json(true);
  q.requiredQuestion = readers::boolean(json, "required");
  q.questionId = readers::text(json, "question_id");
  q.questionDescription = readers::text(json, "description");
  // integer refuses a fractional number and an unsigned value past INT64_MAX.
  q.position = readers::integer(json, "position");
  q.answerHint = readers::valueAt(json, "answer_hint");
  // The dependency JSON is kept as received, null included, alongside the parsed list.
  q.rawDependencies = deps;
  return q;
}

Json QuestionData::toMap() const {
  // The result is null when the question had no dependency list, and an empty array when the list
  // had no elements.
  Json deps = nullptr;
  if (dependencies) {
    deps = Json::array();
    for (const auto& d : *dependencies) deps.push_back(d.toMap());
  }
  // dataType and requiredQuestion are not written into the log map.
  return Json{{"question_id", readers::orNull(questionId)},
              {"description", readers::orNull(questionDescription)},
              {"question_type", readers::orNull(questionType)},
              {"position", readers::orNull(position)},
              {"dependencies", deps},
              {"answer_hint", answerHint},
              {"answer", answer}};
}

// dataType is a shared_ptr, so copying it shares the one map with source rather than duplicating
// it; withDataType false leaves this record's own pointer untouched.
void QuestionData::copyFrom(const QuestionData& source, bool withDataType) {
  questionId = source.questionId;
  questionDescription = source.questionDescription;
  questionType = source.questionType;
  position = source.position;
  dependencies = source.dependencies;
  answerHint = source.answerHint;
  answer = source.answer;
  rawDependencies = source.rawDependencies;
  if (withDataType) dataType = source.dataType;
}

Json answerEntry(const QuestionData& question, Json value) {
  // Without an id there is no key for the map, so it throws rather than return a map.
  if (!question.questionId) throw std::runtime_error("A question without an id has no answer map");
  Json entry = Json::object();
  entry["value"] = std::move(value);
  // attachments always starts empty; for example, id q1 with value 3 gives {"q1": {"value": 3,
  // "attachments": []}}.
  entry["attachments"] = Json::array();
  Json map = Json::object();
  map[*question.questionId] = std::move(entry);
  return map;
}

bool holdsEnteredValue(const Json& entries, const Json& initial) {
  if (!entries.is_object()) return false;
  for (const auto& [key, value] : entries.items()) {
    if (value.is_null() || value == Json("")) continue;
    // When initial is not an object, every non-empty entry counts as entered. For example, entries
    // {a: "x"} against initial {a: "x"} give false, and against {a: "y"} or {} give true.
    const auto began = initial.is_object() ? initial.find(key) : initial.end();
    if (began == initial.end() || *began != value) return true;
  }
  return false;
}

namespace {

// The record kind the form reader builds for the question's type; anything else is a programming error.
template <class Kind>
const Kind& as(const QuestionData& question) {
  // dynamic_cast on a pointer yields null on a mismatch instead of throwing, so the error message
  // can name the question.
  if (auto* kind = dynamic_cast<const Kind*>(&question)) return *kind;
  throw std::logic_error("The question " + question.questionId.value_or("null") + " of type " +
                         question.questionType.value_or("null") + " is not held by the record kind of that type");
}

// An absent required flag counts as not required.
bool required(const QuestionData& questionData) { return questionData.requiredQuestion == true; }

bool isOneOf(const std::string& type, std::initializer_list<const char*> types) {
  for (const char* t : types)
    if (type == t) return true;
  return false;
}

// image_upload is left out although it is built as a text record, because it has its own rules
// below.
const char* const kTextTypes[] = {"site", "text", "date", "time", "datetime"};

bool isTextType(const std::string& type) {
  for (const char* t : kTextTypes)
    if (type == t) return true;
  return false;
}

[[noreturn]] void unknownType(const std::string& type) {
  throw std::invalid_argument("No answer rule for the question type " + type);
}

}  // namespace

bool QuestionData::checkHasBeenAnswered(const QuestionData& question) {
  const std::string type = question.questionType.value_or("");
  if (isTextType(type)) {
    auto& q = as<TextInputQuestionData>(question);
    // A question that is not required passes without its answer being looked at. The required flag
    // is read from the kind's questionData member, not from the base fields.
    return !required(q.questionData) || q.hasBeenAnswered();
  }
  if (type == "int") {
    auto& q = as<IntegerInputQuestionData>(question);
    return !required(q.questionData) || q.hasBeenAnswered();
  }
  if (type == "multiple_choice") {
    auto& q = as<MultipleChoiceQuestionData>(question);
    return !required(q.questionData) || q.hasBeenAnswered();
  }
  if (type == "owner_address") {
    auto& q = as<AddressQuestionData>(question);
    return !required(q.questionData) || q.hasBeenAnswered();
  }
  if (isOneOf(type, {"owner_details", "additional_details"})) {
    auto& q = as<AdditionalDetailsQuestionData>(question);
    return !required(q.questionData) || q.hasBeenAnswered();
  }
  if (type == "json") {
    auto& q = as<JsonQuestionData>(question);
    return !required(q.questionData) || q.hasBeenAnswered();
  }
  // These kinds always pass, answered or not; image_upload gets its file check only from the
  // overload that takes the filed ids.
  if (isOneOf(type, {"boolean", "multiple_answer", "defects", "multi_sig", "sign", "image_upload"})) return true;
  unknownType(type);
}

bool QuestionData::checkHasBeenAnswered(const QuestionData& question, const std::set<std::string>& filedQuestions) {
  // Only a required image_upload question takes this path. For example, with filed ids {q7},
  // question q7 passes, q8 fails, and a question without an id fails.
  if (question.questionType == std::string("image_upload") &&
      required(as<TextInputQuestionData>(question).questionData))
    return question.questionId && filedQuestions.count(*question.questionId) > 0;
  return checkHasBeenAnswered(question);
}

Json QuestionData::returnAnswerMap(const QuestionData& question) {
  const std::string type = question.questionType.value_or("");
  // image_upload sends its map the same way a text question does.
  if (isTextType(type) || type == "image_upload") return as<TextInputQuestionData>(question).toAnswerMap();
  if (type == "int") return as<IntegerInputQuestionData>(question).toAnswerMap();
  if (type == "multiple_choice") return as<MultipleChoiceQuestionData>(question).toAnswerMap();
  if (type == "boolean") return as<BooleanInputQuestionData>(question).toAnswerMap();
  if (type == "owner_address") return as<AddressQuestionData>(question).toAnswerMap();
  if (isOneOf(type, {"owner_details", "additional_details"}))
    return as<AdditionalDetailsQuestionData>(question).toAnswerMap();
  if (isOneOf(type, {"json", "sign"})) return as<JsonQuestionData>(question).toAnswerMap();
  // These kinds build their map like json and sign do, and also print it to the debug console
  // before returning it.
  if (isOneOf(type, {"multiple_answer", "defects", "multi_sig"})) {
    Json map = as<JsonQuestionData>(question).toAnswerMap();
    simpleConsoleDebugging("multiple answers", currentTrace(), engine::textForm(map));
    return map;
  }
  unknownType(type);
}

}  // namespace app
