/*
 * Adds members to an ordered object by growing its vector of entries by hand, so values are moved
 * and only keys are copied. setMember replaces the value of a key already held, or else appends it
 * through appendMember.
 */
#include "engine/runtime/json_members.h"

#include <algorithm>

namespace engine {

Json& appendMember(Json::object_t& object, std::string key, Json value) {
  auto& entries = static_cast<Json::object_t::Container&>(object);
  // Room is made only when the vector is full: capacity 0 grows to 4, and capacity 8 grows to 16.
  if (entries.size() == entries.capacity()) {
    Json::object_t::Container grown;
    grown.reserve(std::max<std::size_t>(4, entries.capacity() * 2));
    std::size_t moved = 0;
    try {
      for (; moved < entries.size(); ++moved)
        grown.emplace_back(entries[moved].first, std::move(entries[moved].second));
    } catch (...) {
      // A key that could not be copied: the values go back where they were.
      for (std::size_t i = 0; i < moved; ++i) entries[i].second = std::move(grown[i].second);
      throw;
    }
    // The old entries, whose values have already been moved out, are destroyed when grown leaves
    // scope.
    entries.swap(grown);
  }
  entries.emplace_back(std::move(key), std::move(value));
  return entries.back().second;
}

Json& setMember(Json& object, std::string key, Json value) {
  auto& members = object.get_ref<Json::object_t&>();
  if (auto it = members.find(key); it != members.end()) return it->second = std::move(value);
  return appendMember(members, std::move(key), std::move(value));
}

}  // namespace engine
