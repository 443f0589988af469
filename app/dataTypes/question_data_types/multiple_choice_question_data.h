/*
 * Declares a multiple-choice question: its record, an optional option list stored under the key
 * integer_input, and the map, done check and answer entry built from them.
 */
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "app/dataTypes/question_data.h"

namespace app {

class MultipleChoiceQuestionData : public QuestionData {
 public:
  MultipleChoiceQuestionData(std::optional<std::vector<std::string>> integerInput, QuestionData questionData);

  QuestionData questionData;
  // The option list (the server's name for it).
  std::optional<std::vector<std::string>> integerInput;

  engine::Json toMap() const override;
  bool hasBeenAnswered() const;
  engine::Json toAnswerMap() const;
};

}  // namespace app
