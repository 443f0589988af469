#pragma once
// UTF-8 text read character by character: the one decoder behind the text fields' editing and the JSON text
// readers. A character here is one code point.
#include <cstddef>
#include <string>
#include <string_view>

namespace engine::utf8 {

// The length of the well-formed sequence (RFC 3629: no overlong form, no surrogate, nothing past U+10FFFF)
// that starts at text[at]; 0 when none starts there, and at or past the end.
std::size_t sequenceLength(std::string_view text, std::size_t at);

// The code point of the well-formed sequence at text[at]; U+FFFD when none starts there.
char32_t decode(std::string_view text, std::size_t at);

// Whether the whole text is well-formed UTF-8.
bool isValid(std::string_view text);

// The text with each ill-formed part (the longest start of a sequence that cannot be completed, or else one
// byte) replaced by U+FFFD, as the Unicode standard recommends; a well-formed text comes back as it is.
std::string repaired(std::string_view text);

// Character boundaries of well-formed text. An offset past the end counts as the end.
// Whether `at` is a boundary: the start of a character, or the end of the text.
bool isBoundary(std::string_view text, std::size_t at);
// The boundary at `at`, or the one before it when `at` is inside a character.
std::size_t floorBoundary(std::string_view text, std::size_t at);
// The boundary after the character at `at` (the end stays the end).
std::size_t nextBoundary(std::string_view text, std::size_t at);
// The boundary before `at` (the start stays the start).
std::size_t previousBoundary(std::string_view text, std::size_t at);
// How many characters the text holds.
std::size_t characterCount(std::string_view text);

}  // namespace engine::utf8
