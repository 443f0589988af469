#pragma once
#include <memory>

#include "app/dataTypes/question_data.h"

namespace app {

// JSON, multiple-answer, defects, multi-signature and sign questions: one entry per key of the
// question's data type.
class JsonQuestionData : public QuestionData {
 public:
  JsonQuestionData(std::shared_ptr<engine::Json> additionalData, QuestionData questionData);
  // Fails when "data_type" is missing, null or not an object, or names a kind that is not a text.
  static JsonQuestionData fromJson(const engine::Json& json);

  QuestionData questionData;
  std::shared_ptr<engine::Json> additionalData;  // never null
  // The entries as the question began: what the reader gave them, and what a control fills in by
  // itself before the inspector has typed anything. An entry that still holds its value here holds
  // nothing the inspector entered.
  engine::Json initialData;

  engine::Json toMap() const override;
  // The question as it is written when encoded as JSON.
  engine::Json toJson() const;
  bool hasBeenAnswered() const;
  engine::Json toAnswerMap() const;
  // Text entries back to the empty text and boolean entries to false; other entries keep their values.
  void resetAdditionalData();
};

}  // namespace app
