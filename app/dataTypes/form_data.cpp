/*
 * Builds form definitions from the server's JSON and turns each question object into the record of
 * its kind. fromJson checks the keys and the sections, then hands the question list to
 * convertSectionedQuestionsToObjects. fromJsonKeepingQuestionsAsText does the same and then swaps
 * the built records for the questions' JSON text. The first call to questions() parses and
 * converts that text, and the mutable members cache the result. clearForms empties the forms
 * table.
 */
#include "app/dataTypes/form_data.h"

#include <utility>

#include "app/dataTypes/json_readers.h"
#include "app/dataTypes/question_data_types/additional_details_question_data.h"
#include "app/dataTypes/question_data_types/address_question_data.h"
#include "app/dataTypes/question_data_types/boolean_input_question_data.h"
#include "app/dataTypes/question_data_types/integer_input_question_data.h"
#include "app/dataTypes/question_data_types/json_question_data.h"
#include "app/dataTypes/question_data_types/multiple_choice_question_data.h"
#include "app/dataTypes/question_data_types/text_input_question_data.h"
#include "app/developerTools/compare_injested_json_to_data_class_expected_keys.h"

namespace app {

using engine::Json;

FormData::FormData(std::optional<std::string> formId, std::optional<std::string> formName,
                   std::optional<std::string> formType, std::vector<std::shared_ptr<QuestionData>> questions)
    : formId_(std::move(formId)),
      formName_(std::move(formName)),
      formType_(std::move(formType)),
      questions_(std::move(questions)) {}

FormData FormData::fromJson(const Json& json) {
  compareInjestedJsonToDataClassExpectedKeys(json, {"form_id", "form_name", "form_type", "sections", "questions"});
  // Sections are checked and dropped: the questions carry everything the app shows.
  for (const auto& section : readers::requireList(json.at("sections"), "sections"))
    if (!section.is_null()) readers::requireObject(section, "sections");
  // Throws if questions is not a list or any element is not an object, so no form is built from a
  // partly bad list.
  auto questions = convertSectionedQuestionsToObjects(readers::requireList(json.at("questions"), "questions"));
  return FormData(readers::text(json, "form_id"), readers::text(json, "form_name"), readers::text(json, "form_type"),
                  std::move(questions));
}

FormData FormData::fromJsonKeepingQuestionsAsText(const Json& json) {
  // The full read runs first, so a malformed question fails here rather than on the later first
  // call to questions().
  FormData form = fromJson(json);
  form.questions_ = {};  // their room too
  // fromJson has already read "questions" through the same at(), so the key is present here.
  form.questionsText_ = json.at("questions").dump();
  return form;
}

const std::vector<std::shared_ptr<QuestionData>>& FormData::questions() const {
  if (questionsText_) {
    // The text is this program's own dump of questions that were read without fault once.
    const std::string text = std::move(*questionsText_);
    questionsText_.reset();
    questions_ = convertSectionedQuestionsToObjects(engine::parseJson(text));
  }
  return questions_;
}

std::vector<std::shared_ptr<QuestionData>>& FormData::questions() {
  // The const overload does the lazy build, and this one then hands out a writable reference to
  // the same vector.
  std::as_const(*this).questions();
  return questions_;
}

engine::Future<void> FormData::clearForms(packages::Database database) { co_await database.deleteRows("forms"); }

std::vector<std::shared_ptr<QuestionData>> convertSectionedQuestionsToObjects(const Json& list) {
  // image_upload is built as a text record; the answer checks in question_data.cpp cast it to that
  // kind.
  static const char* const textTypes[] = {"site", "text", "date", "time", "datetime", "image_upload"};
  static const char* const jsonTypes[] = {"json", "multiple_answer", "defects", "multi_sig", "sign"};
  auto among = [](const std::string& type, const auto& types) {
    for (const char* t : types)
      if (type == t) return true;
    return false;
  };

  std::vector<std::shared_ptr<QuestionData>> out;
  for (const auto& q : readers::requireList(list, "questions")) {
    readers::requireObject(q, "question");
    // A missing or null question_type becomes the empty text, which matches no kind, so that
    // question is skipped; a question_type that is not text throws.
    const std::string type = readers::text(q, "question_type").value_or("");
    if (among(type, textTypes)) {
      out.push_back(std::make_shared<TextInputQuestionData>(QuestionData::fromJson(q)));
    } else if (type == "int") {
      out.push_back(std::make_shared<IntegerInputQuestionData>(QuestionData::fromJson(q)));
    } else if (type == "boolean") {
      auto data = QuestionData::fromJson(q);
      std::optional<bool> initial;
      // fromJson gives a boolean answer only when the JSON answer is absent or null: true when
      // answer_hint is true, false otherwise. A question that arrives with an answer keeps a null
      // answer here and so gets no initial value.
      if (data.answer.is_boolean()) initial = data.answer.get<bool>();
      out.push_back(std::make_shared<BooleanInputQuestionData>(initial, std::move(data)));
    } else if (type == "multiple_choice") {
      auto data = QuestionData::fromJson(q);
      // The choices are read from integer_input as a list of texts; absent or null gives no list,
      // and a non-text element throws.
      out.push_back(
          std::make_shared<MultipleChoiceQuestionData>(readers::textList(q, "integer_input"), std::move(data)));
    } else if (type == "owner_address") {
      auto data = QuestionData::fromJson(q);
      // The address fields are read from the same question object that supplied the shared fields.
      out.push_back(std::make_shared<AddressQuestionData>(AddressData::fromJson(q), std::move(data)));
    } else if (type == "owner_details" || type == "additional_details") {
      // These two kinds, and the JSON kinds below, read the whole question object themselves.
      out.push_back(std::make_shared<AdditionalDetailsQuestionData>(AdditionalDetailsQuestionData::fromJson(q)));
    } else if (among(type, jsonTypes)) {
      out.push_back(std::make_shared<JsonQuestionData>(JsonQuestionData::fromJson(q)));
    }
    // Any other kind has no record and is left out.
  }
  // Records keep the order of the input list, less the skipped kinds.
  return out;
}

}  // namespace app
