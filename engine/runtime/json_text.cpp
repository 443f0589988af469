#include "engine/runtime/json_text.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include "engine/runtime/log.h"
#include "engine/runtime/utf8.h"

namespace engine {
namespace {

using Kind = Json::value_t;

// What a pass writes: the compact JSON text (dump()) or the text form of the logs.
enum class Form { compact, printed };

// Objects with more keys than this have their keys' hashes sorted to find a repeated one.
constexpr std::size_t kSortedKeys = 32;

// Writes the text of the value as the library's SAX events arrive. Scalars are written by the
// library's own serializer, so each is exactly what dump() writes for it. The pass gives up (and its
// caller builds the value instead) at anything it does not write the same way as the built value
// would be written: a text that fails (the reason is then the builder's), and a key repeated in one
// object (the built object keeps the key's first place and its last value).
class TextWriter {
 public:
  TextWriter(std::string& out, Form form, std::size_t limit)
      : out_(out),
        form_(form),
        limit_(limit),
        serializer_(nlohmann::detail::output_adapter<char, std::string>(out), ' ') {}

  bool null() {
    return scalar(Kind::null, [&] { out_ += "null"; });
  }
  bool boolean(bool v) {
    return scalar(Kind::boolean, [&] { out_ += v ? "true" : "false"; });
  }
  bool number_integer(Json::number_integer_t v) {
    return scalar(Kind::number_integer, [&] { serializer_.dump(Json(v), false, false, 0); });
  }
  bool number_unsigned(Json::number_unsigned_t v) {
    return scalar(Kind::number_unsigned, [&] { serializer_.dump(Json(v), false, false, 0); });
  }
  bool number_float(Json::number_float_t v, const std::string&) {
    return scalar(Kind::number_float, [&] { serializer_.dump(Json(v), false, false, 0); });
  }
  bool string(std::string& v) {
    return scalar(Kind::string, [&] { text(v); });
  }
  bool binary(Json::binary_t&) { return false; }  // never in a text
  bool start_object(std::size_t) { return open(true); }
  bool start_array(std::size_t) { return open(false); }
  bool end_object() { return close('}'); }
  bool end_array() { return close(']'); }
  bool key(std::string& k) {
    if (skipping()) return true;
    Frame& frame = frames_[depth_ - 1];
    if (!frame.first) separator();
    frame.first = false;
    frame.keys.push_back(std::hash<std::string_view>{}(k));
    text(k);
    out_ += form_ == Form::compact ? ":" : ": ";
    return true;
  }
  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception&) {
    return false;
  }

  Kind top() const { return top_; }

 private:
  struct Frame {
    bool object = false;
    bool first = true;
    std::vector<std::uint64_t> keys;  // hashes of the keys met so far
  };
  static constexpr std::size_t kNotSkipping = std::numeric_limits<std::size_t>::max();

  bool skipping() const { return skipAt_ != kNotSkipping; }

  template <class Write>
  bool scalar(Kind kind, Write write) {
    if (depth_ == 0) top_ = kind;
    if (skipping()) return true;
    beforeValue();
    write();
    return true;
  }

  bool open(bool object) {
    if (depth_ >= limit_) return false;
    if (depth_ == 0) top_ = object ? Kind::object : Kind::array;
    if (!skipping()) {
      beforeValue();
      // The text form writes what nests deeper than the limit as "...".
      if (form_ == Form::printed && depth_ >= kJsonDepthLimit) {
        out_ += "...";
        skipAt_ = depth_;
      } else {
        out_ += object ? '{' : '[';
        if (frames_.size() <= depth_) frames_.resize(depth_ + 1);
        Frame& frame = frames_[depth_];
        frame.object = object;
        frame.first = true;
        frame.keys.clear();
      }
    }
    ++depth_;
    return true;
  }

  bool close(char bracket) {
    --depth_;
    if (skipping()) {
      if (depth_ == skipAt_) skipAt_ = kNotSkipping;
      return true;
    }
    if (bracket == '}' && repeatsAKey(frames_[depth_].keys)) return false;
    out_ += bracket;
    return true;
  }

  void beforeValue() {
    if (depth_ == 0) return;
    Frame& frame = frames_[depth_ - 1];
    if (frame.object) return;  // the key wrote the separator
    if (!frame.first) separator();
    frame.first = false;
  }

  void separator() { out_ += form_ == Form::compact ? "," : ", "; }

  void text(std::string& v) {
    if (form_ == Form::printed) {
      out_ += v;
      return;
    }
    scratch_.get_ref<std::string&>().swap(v);
    serializer_.dump(scratch_, false, false, 0);
  }

  // Whether an object's keys (by their hashes) may hold one twice; a repeated hash may be a repeated key.
  static bool repeatsAKey(std::vector<std::uint64_t>& keys) {
    if (keys.size() <= kSortedKeys) {
      for (auto it = keys.begin(); it != keys.end(); ++it)
        if (std::find(it + 1, keys.end(), *it) != keys.end()) return true;
      return false;
    }
    std::sort(keys.begin(), keys.end());
    return std::adjacent_find(keys.begin(), keys.end()) != keys.end();
  }

  std::string& out_;
  Form form_;
  std::size_t limit_;
  nlohmann::detail::serializer<Json> serializer_;
  Json scratch_ = std::string();
  std::vector<Frame> frames_;
  std::size_t depth_ = 0;
  std::size_t skipAt_ = kNotSkipping;  // the depth of the value written as "..."
  Kind top_ = Kind::discarded;
};

// One pass over the text; where it gives up, the value is built and written from the tree instead,
// which also gives a failing text its reason.
template <class FromTree>
Kind writeFrom(std::string& out, std::string_view text, Form form, std::string* error, std::size_t limit,
               FromTree fromTree) {
  const std::size_t start = out.size();
  {
    TextWriter writer(out, form, limit);
    if (Json::sax_parse(text, &writer)) return writer.top();
  }
  out.resize(start);
  Json value = tryParseJson(text, error, limit);
  if (!value.is_discarded()) fromTree(out, value);
  return value.type();
}

}  // namespace

Kind appendCompactJson(std::string& out, std::string_view text, std::string* error, std::size_t limit) {
  out.reserve(out.size() + text.size());  // the compact text is seldom longer than the text
  return writeFrom(out, text, Form::compact, error, limit, [](std::string& o, const Json& v) { o += v.dump(); });
}

Kind appendTextFormOfJson(std::string& out, std::string_view text, std::string* error, std::size_t limit) {
  return writeFrom(out, text, Form::printed, error, limit, [](std::string& o, const Json& v) { appendTextForm(o, v); });
}

JsonText::JsonText(const Json& value) : text_(std::make_shared<std::string>(value.dump())), compact_(true) {}

JsonText::JsonText(std::string text, bool compact)
    : text_(std::make_shared<std::string>(std::move(text))), compact_(compact) {}

std::string JsonText::compactText() const {
  if (compact_) return *text_;
  std::string out, error;
  if (appendCompactJson(out, *text_, &error) == Kind::discarded) throw JsonParseError(error);
  return out;
}

std::string JsonText::takeCompactText() && {
  if (compact_ && text_.use_count() == 1) return std::move(*text_);
  return compactText();
}

namespace {

bool isJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The four hex digits at text[at..at+3], or -1.
long hex4(std::string_view text, std::size_t at) {
  if (at + 4 > text.size()) return -1;
  long value = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const int digit = hexDigit(text[i]);
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

void appendUtf8(std::string& out, unsigned long cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

std::optional<std::string> decodeJsonStringText(std::string_view text) {
  std::size_t at = 0;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") at = 3;  // a byte order mark, which the library skips
  while (at < text.size() && isJsonSpace(text[at])) ++at;
  if (at >= text.size() || text[at] != '"') return std::nullopt;
  ++at;
  std::string out;
  out.reserve(text.size() - at);
  while (true) {
    if (at >= text.size()) return std::nullopt;
    const char c = text[at];
    if (c == '"') break;
    if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
    if (static_cast<unsigned char>(c) < 0x80 && c != '\\') {
      // A run of plain characters is copied at once.
      std::size_t end = at + 1;
      while (end < text.size()) {
        const auto b = static_cast<unsigned char>(text[end]);
        if (b < 0x20 || b >= 0x80 || b == '"' || b == '\\') break;
        ++end;
      }
      out.append(text.substr(at, end - at));
      at = end;
      continue;
    }
    if (c != '\\') {
      const std::size_t length = utf8::sequenceLength(text, at);
      if (length == 0) return std::nullopt;
      out.append(text.substr(at, length));
      at += length;
      continue;
    }
    if (at + 1 >= text.size()) return std::nullopt;
    const char e = text[at + 1];
    at += 2;
    switch (e) {
      case '"':
        out += '"';
        break;
      case '\\':
        out += '\\';
        break;
      case '/':
        out += '/';
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'u': {
        long cp = hex4(text, at);
        if (cp < 0) return std::nullopt;
        at += 4;
        if (cp >= 0xDC00 && cp <= 0xDFFF) return std::nullopt;  // a low surrogate first
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (text.substr(at, 2) != "\\u") return std::nullopt;
          const long low = hex4(text, at + 2);
          if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
          at += 6;
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        appendUtf8(out, static_cast<unsigned long>(cp));
        break;
      }
      default:
        return std::nullopt;
    }
  }
  ++at;
  while (at < text.size() && isJsonSpace(text[at])) ++at;
  // The library ends its input at a NUL byte, as it does for a C string.
  if (at != text.size() && text[at] != '\0') return std::nullopt;
  return out;
}

std::string jsonStringLiteral(std::string& text) {
  std::size_t size = 2;
  for (const char c : text) {
    switch (c) {
      case '"':
      case '\\':
      case '\b':
      case '\f':
      case '\n':
      case '\r':
      case '\t':
        size += 2;
        break;
      default:
        size += static_cast<unsigned char>(c) < 0x20 ? 6 : 1;  // \u00XX
    }
  }
  std::string out;
  out.reserve(size);
  Json value(std::move(text));
  struct GiveBack {
    Json& value;
    std::string& text;
    ~GiveBack() { text = std::move(value.get_ref<std::string&>()); }
  } giveBack{value, text};
  nlohmann::detail::serializer<Json> writer(nlohmann::detail::output_adapter<char>(out), ' ');
  writer.dump(value, false, false, 0);
  return out;
}

}  // namespace engine
