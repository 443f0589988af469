#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/dataTypes/question_data.h"
#include "engine/runtime/future.h"
#include "engine/runtime/json.h"
#include "packages/database/database.h"

namespace app {

// One form definition as the server publishes it.
class FormData {
 public:
  FormData() = default;
  FormData(std::optional<std::string> formId, std::optional<std::string> formName, std::optional<std::string> formType,
           std::vector<std::shared_ptr<QuestionData>> questions);

  // Its keys must be exactly form_id, form_name, form_type, sections and questions.
  static FormData fromJson(const engine::Json& json);
  // The same reading (every question checked, the same lines printed), but the form keeps its
  // questions as their JSON text and builds their records the first time they are asked for: a long
  // list of forms then costs about its text, and only the forms the user opens cost their records.
  static FormData fromJsonKeepingQuestionsAsText(const engine::Json& json);
  // Empties the table "forms".
  static engine::Future<void> clearForms(packages::Database database);

  const std::optional<std::string>& formId() const { return formId_; }
  const std::optional<std::string>& formName() const { return formName_; }
  const std::optional<std::string>& formType() const { return formType_; }
  // Shared with the controls that edit them; built once, on the first call, when kept as text.
  const std::vector<std::shared_ptr<QuestionData>>& questions() const;
  std::vector<std::shared_ptr<QuestionData>>& questions();

 private:
  std::optional<std::string> formId_;
  std::optional<std::string> formName_;
  std::optional<std::string> formType_;
  mutable std::vector<std::shared_ptr<QuestionData>> questions_;
  mutable std::optional<std::string> questionsText_;  // the questions not yet built
};

// The question objects of a form to their records, in order; kinds without a record are left out.
std::vector<std::shared_ptr<QuestionData>> convertSectionedQuestionsToObjects(const engine::Json& list);

}  // namespace app
