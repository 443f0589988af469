#pragma once
#include <optional>

#include "app/dataTypes/question_data.h"

namespace app {

class BooleanInputQuestionData : public QuestionData {
 public:
  BooleanInputQuestionData(std::optional<bool> booleanInput, QuestionData questionData);

  QuestionData questionData;
  std::optional<bool> booleanInput;

  engine::Json toMap() const override;
  // Always a map: a yes/no question sends its answer, null included.
  engine::Json toAnswerMap() const;
};

}  // namespace app
