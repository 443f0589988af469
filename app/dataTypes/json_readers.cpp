/*
 * Every typed read goes through valueAt, which throws unless the holder is an object and returns
 * one static null for an absent key, so absent and null read the same. refuse builds the single
 * error message, naming the key, the expected kind and the JSON type found. The two column readers
 * take JSON text stored in a table row: one decodes it, and the other only checks its top-level
 * kind and keeps the text.
 */
#include "app/dataTypes/json_readers.h"

namespace app::readers {

using engine::Json;

namespace {
[[noreturn]] void refuse(const std::string& key, const char* expected, const Json& found) {
  throw JsonTypeError("Expected " + std::string(expected) + " for \"" + key + "\" but found " +
                      std::string(found.type_name()));
}
const Json& nullJson() {
  // A function-local static, so the reference valueAt returns for a missing key stays valid for
  // the program's life.
  static const Json null;
  return null;
}
}  // namespace

const Json& valueAt(const Json& object, const std::string& key) {
  if (!object.is_object()) refuse(key, "an object holding it", object);
  auto it = object.find(key);
  return it == object.end() ? nullJson() : *it;
}

const Json& requireObject(const Json& value, const std::string& what) {
  if (!value.is_object()) refuse(what, "an object", value);
  return value;
}

const Json& requireList(const Json& value, const std::string& what) {
  if (!value.is_array()) refuse(what, "a list", value);
  return value;
}

std::optional<std::string> text(const Json& object, const std::string& key) {
  const Json& v = valueAt(object, key);
  if (v.is_null()) return std::nullopt;
  if (!v.is_string()) refuse(key, "a text", v);
  return v.get<std::string>();
}

std::optional<int64_t> integer(const Json& object, const std::string& key) {
  const Json& v = valueAt(object, key);
  if (v.is_null()) return std::nullopt;
  if (!v.is_number_integer()) refuse(key, "a whole number", v);
  // An unsigned value above INT64_MAX, such as 9223372036854775808, cannot fit int64_t and is
  // refused like any non-integer.
  if (v.is_number_unsigned() && v.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) refuse(key, "a whole number", v);
  return v.get<int64_t>();
}

std::optional<bool> boolean(const Json& object, const std::string& key) {
  const Json& v = valueAt(object, key);
  if (v.is_null()) return std::nullopt;
  if (!v.is_boolean()) refuse(key, "a boolean", v);
  return v.get<bool>();
}

std::optional<double> real(const Json& object, const std::string& key) {
  const Json& v = valueAt(object, key);
  if (v.is_null()) return std::nullopt;
  if (!v.is_number()) refuse(key, "a number", v);
  // get<double> converts a whole number, so 5 reads as 5.0.
  return v.get<double>();
}

std::optional<std::vector<std::string>> textList(const Json& object, const std::string& key) {
  const Json& v = valueAt(object, key);
  if (v.is_null()) return std::nullopt;
  if (!v.is_array()) refuse(key, "a list of texts", v);
  std::vector<std::string> out;
  for (const auto& e : v) {
    // The message names the type of the whole list, not of the offending element.
    if (!e.is_string()) refuse(key, "a list of texts", v);
    out.push_back(e.get<std::string>());
  }
  return out;
}

std::optional<Json> jsonObjectColumn(const Json& row, const std::string& column) {
  const Json& v = valueAt(row, column);
  // Unlike the other reads, an absent column or a non-text value is refused here. The column must
  // hold text, and only the text "null" gives no value.
  if (!v.is_string()) refuse(column, "JSON text", v);
  Json decoded = engine::parseJson(v.get_ref<const std::string&>());
  if (decoded.is_null()) return std::nullopt;
  if (!decoded.is_object()) refuse(column, "a JSON object", decoded);
  return decoded;
}

std::optional<engine::JsonText> jsonObjectText(const Json& row, const std::string& column) {
  const Json& v = valueAt(row, column);
  if (!v.is_string()) refuse(column, "JSON text", v);
  const auto& text = v.get_ref<const std::string&>();
  std::string error;
  // jsonKind reports only the top-level kind, with discarded meaning the text did not parse; its
  // error text is then thrown as JsonParseError.
  const Json::value_t kind = engine::jsonKind(text, &error);
  if (kind == Json::value_t::discarded) throw engine::JsonParseError(error);
  if (kind == Json::value_t::null) return std::nullopt;
  // Json(kind) builds a default value of that kind only so that the message can name its type.
  if (kind != Json::value_t::object) refuse(column, "a JSON object", Json(kind));
  return engine::JsonText(text, false);
}

}  // namespace app::readers
