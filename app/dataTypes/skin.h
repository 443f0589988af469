#pragma once
#include <string>

#include "engine/runtime/json.h"

namespace app {

// Colour texts "0xAARRGGBB", or "N/A" when the skin map has none.
class Skin {
 public:
  static Skin fromJson(const engine::Json& map);

  std::string primary;
  std::string secondary;
  std::string booleanGreen;
};

}  // namespace app
