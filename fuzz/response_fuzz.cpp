// Decodes arbitrary response bytes as the REST client does (the charset of the content type, then
// JSON with the nesting limit) and prints the result as the logs would.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>

#include "engine/runtime/json.h"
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
  if (value.is_discarded()) {
    if (why.empty()) std::abort();
    return 0;
  }
  if (engine::jsonDepth(value) > engine::kJsonDepthLimit) std::abort();
  (void)engine::textForm(value);
  (void)value.dump();
  return 0;
}
