#pragma once
#include <string>
#include <vector>

#include "engine/runtime/json.h"

namespace app {

// Refuses an object whose keys are not exactly `expectedKeys` (in any order): logs, then
// throws std::runtime_error carrying only the reason.
void compareInjestedJsonToDataClassExpectedKeys(const engine::Json& json, const std::vector<std::string>& expectedKeys);

}  // namespace app
