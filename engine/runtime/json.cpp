#include "engine/runtime/json.h"

#include <unordered_map>

namespace engine {
namespace {

// Objects with more keys than this get an index of their keys while they are built.
constexpr std::size_t kIndexedKeys = 32;

// The library's SAX events turned into a value, with the depth limit checked before a list or an
// object is opened, so no deeper value is ever built.
class Builder {
 public:
  using Entries = Json::object_t::Container;

  Builder(Json& root, std::size_t limit) : root_(root), limit_(limit) {}

  bool null() { return place(Json(nullptr)); }
  bool boolean(bool v) { return place(Json(v)); }
  bool number_integer(Json::number_integer_t v) { return place(Json(v)); }
  bool number_unsigned(Json::number_unsigned_t v) { return place(Json(v)); }
  bool number_float(Json::number_float_t v, const std::string&) { return place(Json(v)); }
  bool string(std::string& v) { return place(Json(std::move(v))); }
  bool binary(Json::binary_t& v) { return place(Json::binary(v)); }

  bool start_object(std::size_t) { return open(Json::object()); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(std::string& k) {
    open_.back().key = std::move(k);
    return true;
  }

  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& ex) {
    error_ = ex.what();
    return false;
  }

  bool tooDeep() const { return tooDeep_; }
  const std::string& error() const { return error_; }

 private:
  struct Open {
    Json* value;
    std::string key;                                  // the key of the next member (objects)
    std::unordered_map<std::string, std::size_t> at;  // key -> place, once the object is large
  };

  bool open(Json container) {
    if (open_.size() >= limit_) {
      tooDeep_ = true;
      return false;
    }
    Json* placed = insert(std::move(container));
    open_.push_back({placed, {}, {}});
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }
  bool place(Json value) {
    insert(std::move(value));
    return true;
  }

  Json* insert(Json value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Open& top = open_.back();
    if (top.value->is_array()) {
      auto& list = top.value->get_ref<Json::array_t&>();
      list.push_back(std::move(value));
      return &list.back();
    }
    auto& entries = static_cast<Entries&>(top.value->get_ref<Json::object_t&>());
    if (entries.size() >= kIndexedKeys && top.at.empty())
      for (std::size_t i = 0; i < entries.size(); ++i) top.at.emplace(entries[i].first, i);
    std::size_t found = entries.size();
    if (top.at.empty()) {
      for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].first == top.key) found = i;
    } else if (auto it = top.at.find(top.key); it != top.at.end()) {
      found = it->second;
    }
    if (found < entries.size()) {
      entries[found].second = std::move(value);
      return &entries[found].second;
    }
    if (!top.at.empty()) top.at.emplace(top.key, entries.size());
    entries.emplace_back(std::move(top.key), std::move(value));
    return &entries.back().second;
  }

  Json& root_;
  std::size_t limit_;
  std::vector<Open> open_;
  bool tooDeep_ = false;
  std::string error_;
};

}  // namespace

Json tryParseJson(std::string_view text, std::string* error, std::size_t limit) {
  Json root;
  Builder builder(root, limit);
  const bool ok = Json::sax_parse(text, &builder);
  if (ok && !builder.tooDeep()) return root;
  if (error) {
    if (builder.tooDeep())
      *error = "The JSON text nests deeper than " + std::to_string(limit) + " levels";
    else
      *error = builder.error().empty() ? std::string("The text is not JSON") : builder.error();
  }
  return Json(Json::value_t::discarded);
}

Json parseJson(std::string_view text, std::size_t limit) {
  std::string error;
  Json value = tryParseJson(text, &error, limit);
  if (value.is_discarded()) throw JsonParseError(error);
  return value;
}

}  // namespace engine
