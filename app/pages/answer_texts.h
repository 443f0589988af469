#pragma once
#include <string>

#include "engine/runtime/json.h"

namespace app {

// A stored value as the review screens write it: a text as it is, a number in decimal, true,
// false, null, and maps and lists in their text form.
std::string valueText(const engine::Json& value);

// A stored date and time (ISO-8601; one with a zone is shown in UTC) in the date pattern; the
// text itself when it is not a date and time.
std::string formatStoredTime(const std::string& text, const std::string& pattern);

}  // namespace app
