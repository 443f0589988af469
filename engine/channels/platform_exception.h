/*
 * Exception types for failures that native code reports through a channel, each carrying a code, a
 * message and optional JSON details. The base describes itself in one fixed text form; the
 * missing-plugin kind is the base with the code "missing_plugin" and a message naming the method
 * and channel.
 */
#pragma once
#include <stdexcept>
#include <string>

#include "engine/runtime/json.h"

namespace engine {

// A failure reported by native code through a channel.
class PlatformException : public std::runtime_error {
 public:
  // The base is built before the members, so describe() sees the parameters before they are moved
  // into the fields.
  PlatformException(std::string code, std::string message, Json details = nullptr)
      : std::runtime_error(describe(code, message, details)),
        code(std::move(code)),
        message(std::move(message)),
        details(std::move(details)) {}
  std::string code;
  std::string message;
  Json details;

 private:
  static std::string describe(const std::string& code, const std::string& message, const Json& details) {
    // For code "x", message "y" and no details this gives "PlatformException(x, y, null, null)".
    return "PlatformException(" + code + ", " + message + ", " + (details.is_null() ? "null" : details.dump()) +
           ", null)";
  }
};

// The call reached a channel that no plugin serves.
class MissingPluginException : public PlatformException {
 public:
  MissingPluginException(const std::string& method, const std::string& channel)
      : PlatformException("missing_plugin", "No implementation found for method " + method + " on channel " + channel) {
  }
};

}  // namespace engine
