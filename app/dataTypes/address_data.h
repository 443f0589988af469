#pragma once
#include <optional>
#include <string>

#include "engine/runtime/json.h"

namespace app {

class AddressData {
 public:
  std::optional<std::string> addressOne;
  std::optional<std::string> addressTwo;
  std::optional<std::string> suburb;
  std::optional<std::string> state;
  std::optional<std::string> postcode;
  std::optional<std::string> country;

  // Reads the six keys (other keys are ignored); the two lines default to the empty text.
  static AddressData fromJson(const engine::Json& json);
  // Six entries, an absent field as the empty text.
  engine::Json toMap() const;
  // Adds the text form of toMap() (as engine::textForm writes it) to `out`, without building the map.
  void appendTextForm(std::string& out) const;
};

}  // namespace app
