// Decodes arbitrary response bytes as the REST client does (the charset of the content type, then
// JSON with the nesting limit) and prints the result as the logs would. The list reader, which the
// services read long lists with an entry at a time, must agree with the whole-text reader: the same
// failure, the same elements in the same order, the same value for what is not a list. The string
// reader, which reads the stored forms list, must decode exactly the texts the whole reader reads as
// one string, to the same text. The writers that work from the text (compact text, text form) must
// write what the parsed value writes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>

#include "engine/runtime/json.h"
#include "engine/runtime/json_text.h"
#include "engine/runtime/log.h"
#include "packages/http/charset.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first line is the Content-Type header's value, the rest the body as received.
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto newline = input.find('\n');
  const std::string_view contentType =
      newline == std::string_view::npos ? std::string_view() : input.substr(0, newline);
  const std::string_view bytes = newline == std::string_view::npos ? input : input.substr(newline + 1);

  (void)packages::http::charsetOf(contentType);
  std::string body;
  try {
    body = packages::http::decodeBody(std::string(bytes), contentType);
  } catch (const std::exception&) {
    // A body its charset cannot hold (a byte over 127 labelled US-ASCII) fails the request.
    return 0;
  }
  std::string why;
  const engine::Json value = engine::tryParseJson(body, &why);
  std::string listWhy;
  engine::Json entries = engine::Json::array();
  const engine::Json rest = engine::readJsonList(
      body, [&](engine::Json&& entry) { entries.push_back(std::move(entry)); }, &listWhy);
  const auto decoded = engine::decodeJsonStringText(body);
  if (decoded.has_value() != value.is_string() || (decoded && *decoded != value.get_ref<const std::string&>()))
    std::abort();
  // The writers that work from the text must give what the parsed value gives.
  std::string compact, compactWhy, printed, printedWhy, kindWhy;
  if (engine::appendCompactJson(compact, body, &compactWhy) != value.type() ||
      engine::appendTextFormOfJson(printed, body, &printedWhy) != value.type() ||
      engine::jsonKind(body, &kindWhy) != value.type())
    std::abort();
  if (value.is_discarded()) {
    if (why.empty() || !rest.is_discarded() || listWhy != why || !entries.empty()) std::abort();
    if (compactWhy != why || printedWhy != why || kindWhy != why || !compact.empty() || !printed.empty()) std::abort();
    return 0;
  }
  if (compact != value.dump() || printed != engine::textForm(value)) std::abort();
  if (value.is_array() ? (rest != engine::Json::array() || entries != value) : (rest != value || !entries.empty()))
    std::abort();
  if (engine::jsonDepth(value) > engine::kJsonDepthLimit) std::abort();
  (void)engine::textForm(value);
  (void)value.dump();
  return 0;
}
