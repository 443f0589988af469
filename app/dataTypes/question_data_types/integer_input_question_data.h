/*
 * Declares a whole-number question: its record, an integer input starting at 0, and its map, done
 * check and answer entry.
 */
#pragma once
#include <cstdint>

#include "app/dataTypes/question_data.h"

namespace app {

class IntegerInputQuestionData : public QuestionData {
 public:
  explicit IntegerInputQuestionData(QuestionData questionData);

  QuestionData questionData;
  int64_t integerInput = 0;

  engine::Json toMap() const override;
  bool hasBeenAnswered() const;
  engine::Json toAnswerMap() const;
};

}  // namespace app
