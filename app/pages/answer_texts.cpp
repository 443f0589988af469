/*
 * Turns stored answer values and stored times into the texts that the review screens show.
 */
#include "app/pages/answer_texts.h"

#include "engine/runtime/log.h"
#include "packages/date_time/date_time.h"

namespace app {

std::string valueText(const engine::Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_object() || value.is_array()) return engine::textForm(value);
  // Numbers, booleans and null are written by dump, so 3 gives "3" and null gives "null".
  return value.dump();
}

std::string formatStoredTime(const std::string& text, const std::string& pattern) {
  const auto moment = packages::DateTime::tryParse(text);
  // A text that tryParse rejects is returned unchanged.
  return moment ? packages::DateFormat(pattern).format(*moment) : text;
}

}  // namespace app
