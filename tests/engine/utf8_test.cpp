/*
 * Checks the UTF-8 helpers three ways: against a table of well-formed and ill-formed sequences,
 * against repair of bad input, and against boundary lookups in a string of mixed-width characters.
 * Each table row gives the bytes, the length of the well-formed sequence at their start and the
 * code point decode must yield. One loop can therefore test sequenceLength, decode and isValid
 * together, then repeat the length check at offset 2 behind two ASCII bytes. The repair cases
 * expect one replacement character for each cut-short prefix that could still have become valid,
 * and one for each other bad byte.
 */
#include "engine/runtime/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace utf8 = engine::utf8;

namespace {

// The UTF-8 bytes of U+FFFD, which decode also returns for any ill-formed start.
const std::string kReplacement = "\xEF\xBF\xBD";

struct Sequence {
  const char* what;
  std::string bytes;
  // Length 0 means no well-formed sequence starts at byte 0, and then codePoint is 0xFFFD.
  size_t length;  // of the well-formed sequence at the start; 0 for none
  char32_t codePoint;
};

// The well-formed rows cover the ends of each encoded length and the code point just below the
// surrogates. The ill-formed rows cover overlong forms, surrogates, values above U+10FFFF,
// cut-short sequences and an ASCII byte where a continuation should be.
const std::vector<Sequence> kSequences = {
    {"ASCII", "A", 1, U'A'},
    {"the smallest two-byte character", "\xC2\x80", 2, 0x80},
    {"a two-byte letter", "\xC3\xA9", 2, U'\u00E9'},
    {"the largest two-byte character", "\xDF\xBF", 2, 0x7FF},
    {"the smallest three-byte character", "\xE0\xA0\x80", 3, 0x800},
    {"a three-byte ideograph", "\xE6\x9D\xB1", 3, U'\u6771'},
    {"the last character before the surrogates", "\xED\x9F\xBF", 3, 0xD7FF},
    {"the replacement character", "\xEF\xBF\xBD", 3, 0xFFFD},
    {"the smallest four-byte character", "\xF0\x90\x80\x80", 4, 0x10000},
    {"a four-byte emoji", "\xF0\x9F\x98\x80", 4, U'\U0001F600'},
    {"the largest character", "\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
    {"a lone continuation byte", "\x80", 0, 0xFFFD},
    {"an overlong two-byte form", "\xC1\xBF", 0, 0xFFFD},
    {"an overlong three-byte form", "\xE0\x9F\xBF", 0, 0xFFFD},
    {"an overlong four-byte form", "\xF0\x8F\xBF\xBF", 0, 0xFFFD},
    {"a surrogate", "\xED\xA0\x80", 0, 0xFFFD},
    {"past U+10FFFF", "\xF4\x90\x80\x80", 0, 0xFFFD},
    {"a byte that never starts a character", "\xF8\x88\x80\x80\x80", 0, 0xFFFD},
    {"a two-byte character cut short", "\xC3", 0, 0xFFFD},
    {"a three-byte character cut short", "\xE6\x9D", 0, 0xFFFD},
    {"a four-byte character cut short", "\xF0\x9F\x98", 0, 0xFFFD},
    {"a continuation replaced by ASCII", "\xE6(\xB1", 0, 0xFFFD},
};

TEST(Utf8, EachSequenceIsReadWholeOrNotAtAll) {
  for (const auto& s : kSequences) {
    EXPECT_EQ(utf8::sequenceLength(s.bytes, 0), s.length) << s.what;
    EXPECT_EQ(utf8::decode(s.bytes, 0), s.codePoint) << s.what;
    // isValid must hold exactly when the one well-formed sequence covers all the bytes, so every
    // row with length 0 must be invalid.
    EXPECT_EQ(utf8::isValid(s.bytes), s.length == s.bytes.size()) << s.what;
    // After ASCII, at an offset: the same answer.
    EXPECT_EQ(utf8::sequenceLength("ab" + s.bytes, 2), s.length) << s.what;
  }
  // At or past the end no sequence starts: an empty string at 0 and a one-byte string at 1 both
  // give 0.
  EXPECT_EQ(utf8::sequenceLength("", 0), 0u);
  EXPECT_EQ(utf8::sequenceLength("a", 1), 0u);
}

TEST(Utf8, AnIllFormedPartIsReplacedByOneReplacementCharacter) {
  struct Case {
    const char* what;
    std::string given, repaired;
  };
  // In the overlong and surrogate cases each byte is replaced on its own. C0 can begin no
  // sequence, and ED may not be followed by A0, so A0 and 80 are then lone continuations. In "two
  // cut characters" the first C3 is followed by a lead byte, so only it is replaced.
  const std::vector<Case> cases = {
      {"well-formed text", "Zo\xC3\xAB \xE6\x9D\xB1\xF0\x9F\x98\x80", "Zo\xC3\xAB \xE6\x9D\xB1\xF0\x9F\x98\x80"},
      {"a character cut short by ASCII", "\xE6\x9D(", kReplacement + "("},
      {"a four-byte character cut at the end", "x\xF0\x9F\x98", "x" + kReplacement},
      {"two cut characters in a row", "\xC3\xC3\xA9", kReplacement + "\xC3\xA9"},
      {"an overlong form, byte by byte", "\xC0\xAF", kReplacement + kReplacement},
      {"a surrogate, byte by byte", "\xED\xA0\x80", kReplacement + kReplacement + kReplacement},
      {"Latin-1", "caf\xE9!", "caf" + kReplacement + "!"},
      {"nothing", "", ""},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(utf8::repaired(k.given), k.repaired) << k.what;
    // Whatever the input, the repaired text must itself pass isValid.
    EXPECT_TRUE(utf8::isValid(utf8::repaired(k.given))) << k.what;
  }
}

TEST(Utf8, BoundariesAndCountsFollowTheCharacters) {
  // "a" (1 byte), "é" (2), "東" (3), "😀" (4), "b".
  const std::string text =
      "a\xC3\xA9\xE6\x9D\xB1\xF0\x9F\x98\x80"
      "b";
  // Characters start at bytes 0, 1, 3, 6 and 10, and the size is 11; the 13 entries run at from 0
  // to 12. floorBoundary gives the start of the character holding at, e.g. at 4, inside bytes 3 to
  // 5, gives 3, and 11 and 12 both give 11.
  const std::vector<size_t> floors = {0, 1, 1, 3, 3, 3, 6, 6, 6, 6, 10, 11, 11};
  // Entries for non-boundaries are never checked, since nextBoundary is only called where
  // isBoundary holds.
  const std::vector<size_t> nexts = {1, 3, 3, 6, 6, 6, 10, 10, 10, 10, 11, 11, 11};
  // previousBoundary gives the last boundary strictly below at, with at past the end treated as
  // the end: at 7 gives 6, at 6 gives 3, at 12 gives 10 like at 11.
  const std::vector<size_t> previous = {0, 0, 1, 1, 3, 3, 3, 6, 6, 6, 6, 10, 10};
  for (size_t at = 0; at < floors.size(); ++at) {
    EXPECT_EQ(utf8::floorBoundary(text, at), floors[at]) << at;
    // At 12, past the end, min gives 11, which equals its floor, so 12 is expected to count as a
    // boundary too.
    EXPECT_EQ(utf8::isBoundary(text, at), floors[at] == std::min(at, text.size())) << at;
    EXPECT_EQ(utf8::previousBoundary(text, at), previous[at]) << at;
    if (utf8::isBoundary(text, at)) {
      EXPECT_EQ(utf8::nextBoundary(text, at), nexts[at]) << at;
    }
  }
  // Five characters in eleven bytes.
  EXPECT_EQ(utf8::characterCount(text), 5u);
  EXPECT_EQ(utf8::characterCount(""), 0u);
}

}  // namespace
