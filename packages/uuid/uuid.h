#pragma once
#include <string>

namespace packages {

// A new random (version 4) UUID in its 36-character lower-case text form.
std::string uuidV4();

}  // namespace packages
