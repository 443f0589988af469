#pragma once
#include <optional>
#include <string>
#include <vector>

#include "engine/runtime/json.h"

namespace app {

// One condition under which a question is shown: the answer of `questionId` compared with `value`.
// Its implicit members make, move and end a JSON value, whose noexcept operations could throw only
// from inside the library's own checks.
// NOLINTNEXTLINE(bugprone-exception-escape)
class DependencyData {
 public:
  std::optional<std::string> type;  // "boolean", "int" or "text"
  engine::Json value;
  std::optional<std::string> questionId;

  static DependencyData fromJson(const engine::Json& json);
  engine::Json toMap() const;
};

// The JSON dependency list to a new list of conditions; every element must be an object.
std::vector<DependencyData> populateDependencies(const engine::Json& list);

}  // namespace app
