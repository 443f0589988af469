#include "packages/http/charset.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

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
  // JSON text is UTF-8 (RFC 8259): a JSON answer that names no charset is read as UTF-8.
  if (charset.empty() && mediaTypeOf(contentType) == "application/json") return bytes;
  return latin1ToUtf8(bytes);
}

}  // namespace packages::http
