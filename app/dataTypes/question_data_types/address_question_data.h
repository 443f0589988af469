/*
 * Declares an address question: its record, the address, a flag that defaults to false, and the
 * map, done check and answer entry.
 */
#pragma once
#include "app/dataTypes/address_data.h"
#include "app/dataTypes/question_data.h"

namespace app {

class AddressQuestionData : public QuestionData {
 public:
  AddressQuestionData(AddressData address, QuestionData questionData);

  QuestionData questionData;
  AddressData address;
  bool requiresAddress = false;

  engine::Json toMap() const override;
  bool hasBeenAnswered() const;
  engine::Json toAnswerMap() const;
};

}  // namespace app
