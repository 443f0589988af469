#pragma once
#include <memory>

#include "app/dataTypes/question_data.h"

namespace app {

// Owner-details and additional-details questions. When "data_type" is an object, that one map is
// the additional data and the data type of both this record and its questionData.
class AdditionalDetailsQuestionData : public QuestionData {
 public:
  AdditionalDetailsQuestionData(std::shared_ptr<engine::Json> additionalData, QuestionData questionData);
  // Fails when "data_type" is missing or null, or not an object, text or list.
  static AdditionalDetailsQuestionData fromJson(const engine::Json& json);

  QuestionData questionData;
  std::shared_ptr<engine::Json> additionalData;  // never null
  // The entries as the question began: what the reader gave them, and what a control fills in by
  // itself before the inspector has typed anything. An entry that still holds its value here holds
  // nothing the inspector entered.
  engine::Json initialData;

  bool hasBeenAnswered() const;
  engine::Json toAnswerMap() const;
};

}  // namespace app
