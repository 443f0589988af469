#pragma once
#include <algorithm>
#include <cstddef>
#include <functional>
#include <istream>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/runtime/json_members.h"

namespace engine {
// Objects keep the order of the JSON text: key checks and answer maps depend on it.
using Json = nlohmann::basic_json<OrderedMembers>;

// How deep lists and objects may nest in a text that comes from outside (HTTP bodies, stored
// caches, channel messages). A form nests a few levels; everything that walks a value
// recursively (copies, comparisons, dump, the text form of logs) relies on this bound.
inline constexpr std::size_t kJsonDepthLimit = 128;

// A text that is not JSON, or nests deeper than the limit.
class JsonParseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Decodes a text from outside. A text that is not JSON (the library's own message) or that nests
// deeper than `limit` ("The JSON text nests deeper than 128 levels") gives a discarded value
// (is_discarded()) and, when `error` is given, the reason there. The value is built without
// recursion and in time proportional to the text (the library's own parser searches an ordered
// object's keys once per key, which is quadratic for large objects); a repeated key keeps its first
// place and takes the last value, as the library does.
Json tryParseJson(std::string_view text, std::string* error = nullptr, std::size_t limit = kJsonDepthLimit);

// The same for a text read from a stream as it is parsed (a stored file, for one): a large file is
// not held as text beside its value.
Json tryParseJson(std::istream& in, std::string* error = nullptr, std::size_t limit = kJsonDepthLimit);

// The same, failing with JsonParseError instead.
Json parseJson(std::string_view text, std::size_t limit = kJsonDepthLimit);

// The kind of the value a text holds, checked as tryParseJson checks it (value_t::discarded and the
// reason in `error` for a text that is not JSON or nests too deep), without building it.
Json::value_t jsonKind(std::string_view text, std::string* error = nullptr, std::size_t limit = kJsonDepthLimit);

// A list from outside read one element at a time: the whole text is first checked without building
// anything (the same errors and depth limit as tryParseJson); then, when it holds a list, each element
// is built in turn and handed to `each`, so only one element's value is alive beside what `each`
// keeps. Answers a discarded value (the reason in `error`) for a text that is not JSON, an empty list
// once every element was handed over, and anything else that the text holds, built whole. What
// `each` throws ends the reading and reaches the caller.
Json readJsonList(std::string_view text, const std::function<void(Json&&)>& each, std::string* error = nullptr,
                  std::size_t limit = kJsonDepthLimit);
// The same, first telling `length` how many elements the list holds (only for a list, before its
// first element is handed over), so that what keeps them can be sized once.
Json readJsonList(std::string_view text, const std::function<void(std::size_t)>& length,
                  const std::function<void(Json&&)>& each, std::string* error = nullptr,
                  std::size_t limit = kJsonDepthLimit);

// How deep a value nests (a scalar is 0, [] and {} are 1), without recursion, so it is safe on a
// value of any depth.
inline std::size_t jsonDepth(const Json& value) {
  std::size_t deepest = 0;
  std::vector<std::pair<const Json*, std::size_t>> pending{{&value, 0}};
  while (!pending.empty()) {
    auto [v, depth] = pending.back();
    pending.pop_back();
    if (!v->is_structured()) continue;
    deepest = std::max(deepest, depth + 1);
    for (const auto& child : *v)
      if (child.is_structured()) pending.emplace_back(&child, depth + 1);
  }
  return deepest;
}

}  // namespace engine
