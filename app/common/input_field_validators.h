#pragma once
#include <optional>
#include <string>

namespace app {

// Valid when the text contains "@" anywhere; otherwise "Invalid email input".
std::optional<std::string> emailTextFieldValidator(const std::string& text);
// Valid with 8 or more characters (letters, not bytes); otherwise
// "Password must contain 8 or more characters.".
std::optional<std::string> passwordTextFieldValidator(const std::string& text);

}  // namespace app
