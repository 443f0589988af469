#include "app/common/input_field_validators.h"

#include <cstddef>

namespace app {

std::optional<std::string> emailTextFieldValidator(const std::string& text) {
  if (text.find('@') != std::string::npos) return std::nullopt;
  return "Invalid email input";
}

std::optional<std::string> passwordTextFieldValidator(const std::string& text) {
  // Counted in characters: every byte that does not continue a UTF-8 sequence starts one.
  size_t characters = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++characters;
  if (characters >= 8) return std::nullopt;
  return "Password must contain 8 or more characters.";
}

}  // namespace app
