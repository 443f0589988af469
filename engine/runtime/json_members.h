#pragma once
// The members of an object, in the order of the JSON text. The library's ordered map keeps them in a
// vector of (const key, value) pairs, and a vector that grows copies such pairs, because moving one
// with a const key could throw; a member can be a long text or a whole tree. This map makes its room
// before a member is added, by moving the values into room twice as large (only the keys are copied).
#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <nlohmann/ordered_map.hpp>
#include <utility>

namespace engine {

template <class Key, class T, class IgnoredLess = std::less<Key>,
          class Allocator = std::allocator<std::pair<const Key, T>>>
struct OrderedMembers : nlohmann::ordered_map<Key, T, IgnoredLess, Allocator> {
  using Base = nlohmann::ordered_map<Key, T, IgnoredLess, Allocator>;
  using Container = typename Base::Container;
  using iterator = typename Base::iterator;
  using value_type = typename Base::value_type;
  using Base::Base;

  template <class K>
  std::pair<iterator, bool> emplace(K&& key, T&& value) {
    roomForOne();
    return Base::emplace(std::forward<K>(key), std::move(value));
  }
  template <class K>
  T& operator[](K&& key) {
    return emplace(std::forward<K>(key), T{}).first->second;
  }
  template <class K>
  const T& operator[](K&& key) const {
    return Base::operator[](std::forward<K>(key));
  }
  std::pair<iterator, bool> insert(value_type&& member) { return emplace(member.first, std::move(member.second)); }
  std::pair<iterator, bool> insert(const value_type& member) {
    roomForOne();
    return Base::insert(member);
  }
  template <class InputIt>
  void insert(InputIt first, InputIt last) {
    for (; first != last; ++first) insert(*first);
  }

  // Adds a member whose key the object does not hold yet (a reader that has looked the key up).
  T& append(Key key, T value) {
    roomForOne();
    Container::emplace_back(std::move(key), std::move(value));
    return Container::back().second;
  }

 private:
  void roomForOne() {
    Container& entries = *this;
    if (entries.size() < entries.capacity()) return;
    Container grown(entries.get_allocator());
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
    entries.swap(grown);
  }
};

}  // namespace engine
