#pragma once
// Typed reads of decoded JSON objects and table rows. A value of the wrong JSON type is refused
// with JsonTypeError; an absent key and null both read as "no value".
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/runtime/json.h"
#include "engine/runtime/json_text.h"

namespace app::readers {

class JsonTypeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The value under `key`, or null when the key is absent.
const engine::Json& valueAt(const engine::Json& object, const std::string& key);
// Refuses anything but an object; `what` names the value in the message.
const engine::Json& requireObject(const engine::Json& value, const std::string& what);
const engine::Json& requireList(const engine::Json& value, const std::string& what);

std::optional<std::string> text(const engine::Json& object, const std::string& key);
std::optional<int64_t> integer(const engine::Json& object, const std::string& key);
std::optional<bool> boolean(const engine::Json& object, const std::string& key);
// Any JSON number (SQLite may hand back a whole number from a REAL column).
std::optional<double> real(const engine::Json& object, const std::string& key);
// A list whose elements are all texts.
std::optional<std::vector<std::string>> textList(const engine::Json& object, const std::string& key);
// The JSON text of a table column decoded; it must be an object or null (the text "null").
std::optional<engine::Json> jsonObjectColumn(const engine::Json& row, const std::string& column);
// The same column, checked and refused alike, kept as its text: for a value that is large and seldom read.
std::optional<engine::JsonText> jsonObjectText(const engine::Json& row, const std::string& column);

// A text or null as JSON.
inline engine::Json orNull(const std::optional<std::string>& v) { return v ? engine::Json(*v) : engine::Json(nullptr); }
inline engine::Json orNull(const std::optional<int64_t>& v) { return v ? engine::Json(*v) : engine::Json(nullptr); }
inline engine::Json orNull(const std::optional<double>& v) { return v ? engine::Json(*v) : engine::Json(nullptr); }
inline engine::Json orNull(const std::optional<bool>& v) { return v ? engine::Json(*v) : engine::Json(nullptr); }

}  // namespace app::readers
