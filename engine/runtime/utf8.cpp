/*
 * Validates, decodes, repairs and walks UTF-8. wellFormedPrefix classifies the sequence at one
 * offset by RFC 3629's byte ranges, and sequenceLength, decode and repaired build on it. The
 * boundary functions look only at continuation bytes, so they assume well-formed text.
 */
#include "engine/runtime/utf8.h"

#include <algorithm>

namespace engine::utf8 {

namespace {
// A continuation byte has its top two bits 10, e.g. 0xA9 & 0xC0 == 0x80.
bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// How many bytes from text[at] on form the start of a well-formed sequence, and how long that sequence
// would be: {length, length} for a whole one, {n < length, length} for one cut short, {0, 0} for a byte that
// starts none.
struct Prefix {
  std::size_t matched = 0;
  std::size_t length = 0;
};

Prefix wellFormedPrefix(std::string_view text, std::size_t at) {
  // Bytes past the end read as 0, which no range accepts, so a sequence cut by the end stops
  // matching there.
  const auto byte = [&](std::size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
  const auto in = [](unsigned b, unsigned lo, unsigned hi) { return b >= lo && b <= hi; };
  if (at >= text.size()) return {};
  const unsigned b0 = byte(at);
  if (b0 < 0x80) return {1, 1};
  // The second byte's range depends on the first (RFC 3629's table); the others are plain continuations.
  unsigned lo = 0x80, hi = 0xBF;
  std::size_t length = 0;
  if (in(b0, 0xC2, 0xDF)) {
    length = 2;
  } else if (b0 == 0xE0) {
    lo = 0xA0, length = 3;
  } else if (in(b0, 0xE1, 0xEC) || in(b0, 0xEE, 0xEF)) {
    length = 3;
  } else if (b0 == 0xED) {
    hi = 0x9F, length = 3;
  } else if (b0 == 0xF0) {
    lo = 0x90, length = 4;
  } else if (in(b0, 0xF1, 0xF3)) {
    length = 4;
  } else if (b0 == 0xF4) {
    hi = 0x8F, length = 4;
  } else {
    return {};
  }
  // A bad second byte leaves only the lead matched, e.g. E0 80 gives {1, 3}, since 0x80 is below
  // E0's floor 0xA0.
  if (!in(byte(at + 1), lo, hi)) return {1, length};
  // From the third byte on any continuation fits; e.g. E2 82 41 gives {2, 3}.
  std::size_t matched = 2;
  while (matched < length && in(byte(at + matched), 0x80, 0xBF)) ++matched;
  return {matched, length};
}
}  // namespace

std::size_t sequenceLength(std::string_view text, std::size_t at) {
  const Prefix p = wellFormedPrefix(text, at);
  return p.length != 0 && p.matched == p.length ? p.length : 0;
}

char32_t decode(std::string_view text, std::size_t at) {
  const std::size_t length = sequenceLength(text, at);
  if (length == 0) return 0xFFFD;
  const auto byte = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(text[at + i])); };
  if (length == 1) return byte(0);
  // The lead byte keeps 7 - length bits, each continuation 6.
  char32_t cp = byte(0) & (0x7Fu >> length);
  // E.g. E2 82 AC: 0xE2 & 0x0F = 2, then (2 << 6) | 2 = 0x82, then (0x82 << 6) | 0x2C = 0x20AC.
  for (std::size_t i = 1; i < length; ++i) cp = (cp << 6) | (byte(i) & 0x3F);
  return cp;
}

bool isValid(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    if (static_cast<unsigned char>(text[at]) < 0x80) {
      ++at;
      continue;
    }
    const std::size_t n = sequenceLength(text, at);
    if (n == 0) return false;
    at += n;
  }
  return true;
}

std::string repaired(std::string_view text) {
  if (isValid(text)) return std::string(text);
  constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(text.size() + 8);
  for (std::size_t at = 0; at < text.size();) {
    const Prefix p = wellFormedPrefix(text, at);
    if (p.length != 0 && p.matched == p.length) {
      out.append(text.substr(at, p.length));
      at += p.length;
    } else {
      out.append(kReplacement);
      // An incomplete prefix becomes one U+FFFD and a byte that starts nothing becomes its own,
      // e.g. F0 9F 41 gives U+FFFD then A.
      at += std::max<std::size_t>(1, p.matched);
    }
  }
  return out;
}

bool isBoundary(std::string_view text, std::size_t at) { return at >= text.size() || !continuation(text[at]); }

std::size_t floorBoundary(std::string_view text, std::size_t at) {
  if (at >= text.size()) return text.size();
  while (at > 0 && continuation(text[at])) --at;
  return at;
}

std::size_t nextBoundary(std::string_view text, std::size_t at) {
  if (at >= text.size()) return text.size();
  // An ill-formed byte still advances by one, so stepping through bad text always moves.
  return std::min(text.size(), at + std::max<std::size_t>(1, sequenceLength(text, at)));
}

std::size_t previousBoundary(std::string_view text, std::size_t at) {
  if (at == 0) return 0;
  // Steps to the byte before `at`, then back to its lead; e.g. at 4 in 61 E2 82 AC gives 1.
  return floorBoundary(text, std::min(at, text.size()) - 1);
}

std::size_t characterCount(std::string_view text) {
  std::size_t count = 0;
  // Counts lead bytes, one per character in well-formed text.
  for (char c : text) count += continuation(c) ? 0 : 1;
  return count;
}

}  // namespace engine::utf8
