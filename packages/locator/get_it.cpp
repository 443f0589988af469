/*
 * Gives readable type names for GetIt's error messages and holds the one process-wide locator.
 */
#include "packages/locator/get_it.h"

#include <cxxabi.h>

#include <cstdlib>

namespace packages {

std::string typeName(const std::type_info& type) {
  int status = 0;
  char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  // Falls back to the mangled name when demangling fails.
  std::string out = status == 0 && name ? name : type.name();
  std::free(name);
  return out;
}

GetIt& GetIt::instance() {
  static GetIt locator;
  return locator;
}

}  // namespace packages
