#pragma once
#include <optional>
#include <string>

#include "app/dataTypes/question_data.h"

namespace app {

// Site, text, date, time, date-time and image-upload questions.
class TextInputQuestionData : public QuestionData {
 public:
  explicit TextInputQuestionData(QuestionData questionData);

  QuestionData questionData;
  std::optional<std::string> textInput = std::string();

  engine::Json toMap() const override;
  bool hasBeenAnswered() const;
  engine::Json toAnswerMap() const;
};

}  // namespace app
