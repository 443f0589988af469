#include "packages/http/charset.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "engine/runtime/json.h"

namespace packages::http {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Each Latin-1 byte is the code point of the same number.
std::string latin1ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char c : bytes) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// JSON text is UTF-8 (RFC 8259): "application/json", "text/json" and every structured "+json" type
// ("application/problem+json", "application/vnd.x+json").
bool isJsonMediaType(const std::string& mediaType) {
  if (mediaType == "application/json" || mediaType == "text/json") return true;
  const auto slash = mediaType.find('/');
  const std::string_view suffix = "+json";
  return slash != std::string::npos && mediaType.size() > slash + 1 + suffix.size() &&
         mediaType.compare(mediaType.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

std::string charsetOf(std::string_view contentType) {
  size_t pos = 0;
  while ((pos = contentType.find(';', pos)) != std::string_view::npos) {
    ++pos;
    auto end = contentType.find(';', pos);
    auto param = trim(contentType.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
    auto eq = param.find('=');
    if (eq != std::string_view::npos && lower(trim(param.substr(0, eq))) == "charset") {
      auto value = trim(param.substr(eq + 1));
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
      return lower(value);
    }
  }
  return "";
}

std::string mediaTypeOf(std::string_view contentType) {
  return lower(trim(contentType.substr(0, contentType.find(';'))));
}

std::string decodeBody(std::string bytes, std::string_view contentType) {
  const auto charset = charsetOf(contentType);
  // Text that needs no conversion is handed on as it came, without a copy: a body can be large.
  if (charset == "utf-8" || charset == "utf8") return bytes;
  if (charset == "us-ascii" || charset == "ascii") {
    for (size_t i = 0; i < bytes.size(); ++i)
      if (static_cast<unsigned char>(bytes[i]) >= 0x80)
        throw std::runtime_error(
            "FormatException: Invalid value in input: " + std::to_string(static_cast<unsigned char>(bytes[i])) +
            " at offset " + std::to_string(i) + " of a body labelled " + charset);
    return bytes;
  }
  if (charset.empty()) {
    const auto mediaType = mediaTypeOf(contentType);
    if (isJsonMediaType(mediaType)) return bytes;
    // An answer that names no type at all is JSON when its bytes are: the check also refuses bytes
    // that are not UTF-8, so Latin-1 text without a type still reads as Latin-1.
    if (mediaType.empty() && engine::jsonKind(bytes) != engine::Json::value_t::discarded) return bytes;
  }
  return latin1ToUtf8(bytes);
}

}  // namespace packages::http
