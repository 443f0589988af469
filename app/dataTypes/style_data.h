#pragma once
#include "engine/runtime/json.h"

namespace app {

// The result of reading a style map; it keeps nothing.
class StyleData {
 public:
  static StyleData fromJson(const engine::Json& map);
};

}  // namespace app
