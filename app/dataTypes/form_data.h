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
  // Empties the table "forms".
  static engine::Future<void> clearForms(packages::Database database);

  const std::optional<std::string>& formId() const { return formId_; }
  const std::optional<std::string>& formName() const { return formName_; }
  const std::optional<std::string>& formType() const { return formType_; }
  // Shared with the controls that edit them.
  const std::vector<std::shared_ptr<QuestionData>>& questions() const { return questions_; }
  std::vector<std::shared_ptr<QuestionData>>& questions() { return questions_; }

 private:
  std::optional<std::string> formId_;
  std::optional<std::string> formName_;
  std::optional<std::string> formType_;
  std::vector<std::shared_ptr<QuestionData>> questions_;
};

// The question objects of a form to their records, in order; kinds without a record are left out.
std::vector<std::shared_ptr<QuestionData>> convertSectionedQuestionsToObjects(const engine::Json& list);

}  // namespace app
