#pragma once
#include <nlohmann/json.hpp>

namespace engine {
// Objects keep the order of the JSON text: key checks and answer maps depend on it.
using Json = nlohmann::ordered_json;
}  // namespace engine
