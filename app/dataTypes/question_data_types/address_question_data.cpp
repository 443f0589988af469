/*
 * Keeps an address question as its source record plus the address, and builds the map and the
 * answer entry from the address's six optional fields.
 */
#include "app/dataTypes/question_data_types/address_question_data.h"

#include <array>

#include "app/dataTypes/json_readers.h"

namespace app {

using engine::Json;

AddressQuestionData::AddressQuestionData(AddressData a, QuestionData source)
    : questionData(std::move(source)), address(std::move(a)) {
  copyFrom(questionData, false);
}

Json AddressQuestionData::toMap() const {
  return Json{{"question_id", readers::orNull(questionData.questionId)}, {"address", address.toMap()}};
}

bool AddressQuestionData::hasBeenAnswered() const {
  const std::array<const std::optional<std::string>*, 6> fields = {
      &address.addressOne, &address.addressTwo, &address.suburb, &address.state, &address.postcode, &address.country};
  bool allNull = true, allEmpty = true;
  for (auto* f : fields) {
    allNull = allNull && !f->has_value();
    allEmpty = allEmpty && f->has_value() && (*f)->empty();
  }
  // Answered unless every field is absent or every field is an empty text; for example addressOne
  // "" with the rest absent gives allNull false and allEmpty false, so it counts as answered.
  return !allNull && !allEmpty;
}

Json AddressQuestionData::toAnswerMap() const {
  using readers::orNull;
  // Only an address with all six fields absent sends nothing; an all-empty address is still sent,
  // with null for each absent field.
  if (!address.addressOne && !address.addressTwo && !address.suburb && !address.state && !address.postcode &&
      !address.country)
    return Json::object();
  return answerEntry(*this, Json{{"state", orNull(address.state)},
                                 {"suburb", orNull(address.suburb)},
                                 {"country", orNull(address.country)},
                                 {"postcode", orNull(address.postcode)},
                                 {"address_two", orNull(address.addressTwo)},
                                 {"address_one", orNull(address.addressOne)}});
}

}  // namespace app
