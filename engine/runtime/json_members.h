#pragma once
// Members added to an object without copying the ones it holds. An object keeps its members in a
// vector of (const key, value) pairs; when the vector grows it copies them, because moving a pair
// with a const key could throw, and a member can be a long text or a whole tree.
#include <cstddef>
#include <string>
#include <utility>

#include "engine/runtime/json.h"

namespace engine {

// Adds a member at the end of `object` (a key it does not hold yet): when the room is full, the
// values move into room twice as large and only the keys are copied.
Json& appendMember(Json::object_t& object, std::string key, Json value);

// Sets the member `key` of `object` (an object) to `value`: in its place when the key is there,
// else appended as above.
Json& setMember(Json& object, std::string key, Json value);

}  // namespace engine
