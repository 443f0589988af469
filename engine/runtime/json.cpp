#include "engine/runtime/json.h"

#include <exception>
#include <unordered_map>

namespace engine {
namespace {

// Objects with more keys than this get an index of their keys while they are built.
constexpr std::size_t kIndexedKeys = 32;

// What the builder and the checker share: the depth limit, and how the text failed (the library's
// own message, or too deep a nesting).
class LimitedHandler {
 public:
  explicit LimitedHandler(std::size_t limit) : limit_(limit) {}
  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& ex) {
    error_ = ex.what();
    return false;
  }
  bool tooDeep() const { return tooDeep_; }
  // Why the text failed, as tryParseJson tells it.
  std::string reason() const {
    if (tooDeep_) return "The JSON text nests deeper than " + std::to_string(limit_) + " levels";
    return error_.empty() ? std::string("The text is not JSON") : error_;
  }

 protected:
  std::size_t limit_;
  bool tooDeep_ = false;
  std::string error_;
};

// The library's SAX events turned into a value, with the depth limit checked before a list or an
// object is opened, so no deeper value is ever built.
class Builder : public LimitedHandler {
 public:
  using Entries = Json::object_t::Container;

  Builder(Json& root, std::size_t limit) : LimitedHandler(limit), root_(root) {}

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
    return &top.value->get_ref<Json::object_t&>().append(std::move(top.key), std::move(value));
  }

  Json& root_;
  std::vector<Open> open_;
};

// Follows the text without building anything: only the depth limit and the library's own
// errors, as the builder meets them, and the kind of the top value.
class Checker : public LimitedHandler {
 public:
  explicit Checker(std::size_t limit) : LimitedHandler(limit) {}

  bool null() { return scalar(Json::value_t::null); }
  bool boolean(bool) { return scalar(Json::value_t::boolean); }
  bool number_integer(Json::number_integer_t) { return scalar(Json::value_t::number_integer); }
  bool number_unsigned(Json::number_unsigned_t) { return scalar(Json::value_t::number_unsigned); }
  bool number_float(Json::number_float_t, const std::string&) { return scalar(Json::value_t::number_float); }
  bool string(std::string&) { return scalar(Json::value_t::string); }
  bool binary(Json::binary_t&) { return scalar(Json::value_t::binary); }
  bool start_object(std::size_t) { return open(Json::value_t::object); }
  bool start_array(std::size_t) { return open(Json::value_t::array); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(std::string&) { return true; }

  Json::value_t top() const { return top_; }
  // How many values the top-level list or object holds directly.
  std::size_t elements() const { return elements_; }

 private:
  bool scalar(Json::value_t kind) {
    if (depth_ == 0) top_ = kind;
    if (depth_ == 1) ++elements_;
    return true;
  }
  bool open(Json::value_t kind) {
    if (depth_ >= limit_) {
      tooDeep_ = true;
      return false;
    }
    if (depth_ == 1) ++elements_;
    if (depth_++ == 0) top_ = kind;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }

  std::size_t depth_ = 0;
  std::size_t elements_ = 0;
  Json::value_t top_ = Json::value_t::discarded;
};

// Builds the elements of a top-level list one at a time and hands each over when it is complete.
// The text has been checked, so every event is well formed and within the depth limit.
class ElementReader {
 public:
  ElementReader(const std::function<void(Json&&)>& each, std::size_t limit) : each_(each), builder_(element_, limit) {}

  bool null() {
    return scalar([&] { return builder_.null(); });
  }
  bool boolean(bool v) {
    return scalar([&] { return builder_.boolean(v); });
  }
  bool number_integer(Json::number_integer_t v) {
    return scalar([&] { return builder_.number_integer(v); });
  }
  bool number_unsigned(Json::number_unsigned_t v) {
    return scalar([&] { return builder_.number_unsigned(v); });
  }
  bool number_float(Json::number_float_t v, const std::string& s) {
    return scalar([&] { return builder_.number_float(v, s); });
  }
  bool string(std::string& v) {
    return scalar([&] { return builder_.string(v); });
  }
  bool binary(Json::binary_t& v) {
    return scalar([&] { return builder_.binary(v); });
  }
  bool start_object(std::size_t n) { return depth_++ == 0 || builder_.start_object(n); }
  bool start_array(std::size_t n) { return depth_++ == 0 || builder_.start_array(n); }
  bool end_object() {
    return close([&] { return builder_.end_object(); });
  }
  bool end_array() {
    return close([&] { return builder_.end_array(); });
  }
  bool key(std::string& k) { return builder_.key(k); }

  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception&) {
    return false;
  }

  std::exception_ptr failure() const { return failure_; }

 private:
  template <class Event>
  bool scalar(Event event) {
    return event() && (depth_ > 1 || handOver());
  }
  template <class Event>
  bool close(Event event) {
    if (--depth_ == 0) return true;  // the end of the list itself
    return event() && (depth_ > 1 || handOver());
  }
  bool handOver() {
    try {
      each_(std::move(element_));
      element_ = nullptr;
      return true;
    } catch (...) {
      failure_ = std::current_exception();
      return false;
    }
  }

  const std::function<void(Json&&)>& each_;
  Json element_;
  Builder builder_;
  std::size_t depth_ = 0;
  std::exception_ptr failure_;
};

}  // namespace

Json readJsonList(std::string_view text, const std::function<void(Json&&)>& each, std::string* error,
                  std::size_t limit) {
  return readJsonList(text, nullptr, each, error, limit);
}

namespace {

// One checking pass: the kind of the top value, or discarded with the reason tryParseJson gives.
Json::value_t check(std::string_view text, Checker& checker, std::string* error) {
  const bool ok = Json::sax_parse(text, &checker);
  if (ok && !checker.tooDeep()) return checker.top();
  if (error) *error = checker.reason();
  return Json::value_t::discarded;
}

}  // namespace

Json::value_t jsonKind(std::string_view text, std::string* error, std::size_t limit) {
  Checker checker(limit);
  return check(text, checker, error);
}

Json readJsonList(std::string_view text, const std::function<void(std::size_t)>& length,
                  const std::function<void(Json&&)>& each, std::string* error, std::size_t limit) {
  Checker checker(limit);
  const Json::value_t kind = check(text, checker, error);
  if (kind == Json::value_t::discarded) return Json(Json::value_t::discarded);
  if (kind != Json::value_t::array) return tryParseJson(text, error, limit);
  if (length) length(checker.elements());
  ElementReader reader(each, limit);
  Json::sax_parse(text, &reader);
  if (reader.failure()) std::rethrow_exception(reader.failure());
  return Json::array();
}

namespace {

template <class Input>
Json parseWithLimit(Input&& input, std::string* error, std::size_t limit) {
  Json root;
  Builder builder(root, limit);
  const bool ok = Json::sax_parse(std::forward<Input>(input), &builder);
  if (ok && !builder.tooDeep()) return root;
  if (error) *error = builder.reason();
  return Json(Json::value_t::discarded);
}

}  // namespace

Json tryParseJson(std::string_view text, std::string* error, std::size_t limit) {
  return parseWithLimit(text, error, limit);
}

Json tryParseJson(std::istream& in, std::string* error, std::size_t limit) { return parseWithLimit(in, error, limit); }

Json parseJson(std::string_view text, std::size_t limit) {
  std::string error;
  Json value = tryParseJson(text, &error, limit);
  if (value.is_discarded()) throw JsonParseError(error);
  return value;
}

}  // namespace engine
