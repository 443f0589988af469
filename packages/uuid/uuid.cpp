/*
 * Makes random version-4 UUIDs with libuuid.
 */
#include "packages/uuid/uuid.h"

#include <uuid/uuid.h>

namespace packages {

std::string uuidV4() {
  uuid_t id;
  uuid_generate_random(id);
  // Holds the 36 characters plus the terminating null.
  char text[37];
  uuid_unparse_lower(id, text);
  return text;
}

}  // namespace packages
