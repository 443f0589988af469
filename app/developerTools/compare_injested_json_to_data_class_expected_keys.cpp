/*
 * Checks that a decoded object has exactly the keys a data class expects, in either direction. An
 * extra key and a missing key both fail, and each is logged before it is thrown.
 */
#include "app/developerTools/compare_injested_json_to_data_class_expected_keys.h"

#include <algorithm>
#include <stdexcept>

#include "app/developerTools/simple_console_debugging.h"

namespace app {

namespace {
[[noreturn]] void refuse(const std::string& reason) {
  simpleConsoleDebugging("DataClassHelper", currentTrace(), "Json Injestion Error", reason);
  throw std::runtime_error(reason);
}
}  // namespace

void compareInjestedJsonToDataClassExpectedKeys(const engine::Json& json,
                                                const std::vector<std::string>& expectedKeys) {
  // A value that is not an object throws without being logged.
  if (!json.is_object()) throw std::runtime_error("The Data Json is not an object");
  // Extra keys are checked before missing ones, so an object with both reports the extra key.
  for (const auto& [key, value] : json.items()) {
    if (std::find(expectedKeys.begin(), expectedKeys.end(), key) == expectedKeys.end())
      refuse("The Data Json contain the unexpected key " + key);
  }
  for (const auto& key : expectedKeys) {
    if (!json.contains(key)) refuse("Missing Json Key - The Data Json does not contain the key " + key);
  }
}

}  // namespace app
