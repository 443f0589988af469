#pragma once
// JSON from outside handled as text: a large value (a submitted form's answers) is checked, stored and
// printed from its text in one pass each, without the tree that parsing it would build (several times
// the text's size).
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/runtime/json.h"

namespace engine {

// Adds to `out` exactly what tryParseJson(text, error, limit).dump() would write, without building the
// value, and answers the kind of the value (value_t::discarded, nothing added and the same reason in
// `error`, for a text that is not JSON or nests deeper than `limit`).
Json::value_t appendCompactJson(std::string& out, std::string_view text, std::string* error = nullptr,
                                std::size_t limit = kJsonDepthLimit);

// Adds to `out` exactly what appendTextForm(out, tryParseJson(text, error, limit)) would add, without
// building the value, and answers the kind of the value, as appendCompactJson does.
Json::value_t appendTextFormOfJson(std::string& out, std::string_view text, std::string* error = nullptr,
                                   std::size_t limit = kJsonDepthLimit);

// The JSON string literal of a text, exactly as Json(text).dump() writes it (the same escapes, the
// same failure for text that is not UTF-8), built in room of its final size: for a large text the
// dump's doubling growth would otherwise hold up to twice the result. `text` is lent to the writer
// and comes back unchanged.
std::string jsonStringLiteral(std::string& text);

// The text held by a JSON text that is one string (a stored JSON string, for one), decoded into room
// of at most the text's size, as tryParseJson would decode it; nothing for any other text, valid or
// not, so that the caller falls back to tryParseJson for its value or its reason. For a large string
// the general reader's token buffer grows by doubling and would hold up to twice the result beside it.
std::optional<std::string> decodeJsonStringText(std::string_view text);

// A JSON value kept as its text and parsed only where it is read. Copies share the text.
class JsonText {
 public:
  // The compact text of `value`, as dump() writes it.
  explicit JsonText(const Json& value);
  // A text already checked to be JSON; `compact` says whether it is exactly the dump() of its value.
  JsonText(std::string text, bool compact);

  const std::string& text() const { return *text_; }
  // Whether text() is exactly what dump() of the value writes.
  bool compact() const { return compact_; }
  // The compact text of the value: text() itself when it is compact.
  std::string compactText() const;
  // The value, parsed from the text each time it is asked for.
  Json value() const { return parseJson(*text_); }
  // The compact text, moved out when no copy shares it.
  std::string takeCompactText() &&;

  // The same value: the values are parsed only when the texts differ and one of them is not compact.
  friend bool operator==(const JsonText& a, const JsonText& b) {
    if (a.text_ == b.text_ || *a.text_ == *b.text_) return true;
    if (a.compact_ && b.compact_) return false;
    return a.value() == b.value();
  }

 private:
  std::shared_ptr<std::string> text_;
  bool compact_;
};

}  // namespace engine
