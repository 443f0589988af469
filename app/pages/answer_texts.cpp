#include "app/pages/answer_texts.h"

#include "engine/runtime/log.h"

namespace app {

std::string valueText(const engine::Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_object() || value.is_array()) return engine::textForm(value);
  return value.dump();
}

std::string formatStoredTime(const std::string& text, const std::string& /*pattern*/) { return text; }

}  // namespace app
