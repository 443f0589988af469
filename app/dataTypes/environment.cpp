/*
 * Prints the environment settings between two banner lines, with each absent field shown as the
 * text null.
 */
#include "app/dataTypes/environment.h"

#include "engine/runtime/log.h"

namespace app {

void Environment::printEnvironment() const {
  auto text = [](const std::optional<std::string>& v) { return v ? *v : std::string("null"); };
  engine::print("");
  engine::print("----------Environment Settings----------");
  engine::print("  baseApiURL: " + text(baseApiURL));
  // debugFocus is never read here, so this line always shows null.
  engine::print("  debugFocus: null");
  engine::print("  environmentName: " + text(environmentName));
  engine::print("----------Environment Settings----------");
  engine::print("");
}

}  // namespace app
