/*
 * Tests the engine's JSON reader and writer against the depth limit kJsonDepthLimit. Deeper texts
 * are refused with a reason naming the limit, while accepted texts give the same values and key
 * order as the library's own parser. Further tests read a list one element at a time, read a
 * stream as its text, measure depth and bound the text form of deep values. The last test checks
 * that method channels refuse calls and answers nesting deeper than the limit.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/channels/method_channel.h"
#include "engine/runtime/json.h"
#include "engine/runtime/log.h"
#include "tests/support/loop_fixture.h"

using namespace engine;

namespace {

// Gives text of exactly `depth` levels: nestedArrays(3) is "[[[]]]".
std::string nestedArrays(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }
// Each object is one level and the innermost 1 adds none: nestedObjects(2) is {"a":{"a":1}}.
std::string nestedObjects(size_t depth) {
  std::string text;
  for (size_t i = 0; i < depth; ++i) text += R"({"a":)";
  return text + "1" + std::string(depth, '}');
}
// A value built in code, deeper than any text from outside may be.
Json builtNested(size_t depth) {
  // Starts at one level and wraps depth-1 times, so builtNested(3) is [[[]]]. A depth of 0 or 1
  // both give [].
  Json v = Json::array();
  for (size_t i = 1; i < depth; ++i) v = Json::array({std::move(v)});
  return v;
}

// The limit is inclusive: exactly kJsonDepthLimit levels are accepted, and one more is refused. A
// deep text that is also unterminated reports its depth, not the missing end.
TEST(JsonLimits, TextsNestedBeyondTheLimitAreRefusedWithAClearReason) {
  struct Case {
    const char* name;
    std::string text;
    bool accepted;
    const char* reason;  // part of the failure's text
  };
  const Case cases[] = {
      {"arrays at the limit", nestedArrays(kJsonDepthLimit), true, ""},
      {"objects at the limit", nestedObjects(kJsonDepthLimit), true, ""},
      {"arrays one level deeper", nestedArrays(kJsonDepthLimit + 1), false, "nests deeper than 128 levels"},
      {"objects one level deeper", nestedObjects(kJsonDepthLimit + 1), false, "nests deeper than 128 levels"},
      {"100000 arrays", nestedArrays(100000), false, "nests deeper than 128 levels"},
      {"100000 objects", nestedObjects(100000), false, "nests deeper than 128 levels"},
      {"deep and also unterminated", std::string(100000, '['), false, "nests deeper than 128 levels"},
      {"not JSON", "<html>busy</html>", false, "parse error at line 1, column 1"},
      {"cut short", R"([{"a":1},)", false, "unexpected end of input"},
      {"trailing text", "[1] x", false, "parse error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string why;
    // On failure, tryParseJson returns a discarded value and fills `why`. parseJson instead throws
    // JsonParseError, whose what() must equal that same reason.
    const Json value = tryParseJson(c.text, &why);
    EXPECT_EQ(!value.is_discarded(), c.accepted) << why;
    if (c.accepted) {
      EXPECT_EQ(value, Json::parse(c.text)) << "the same value as the library's own parser";
      // Both accepted cases sit exactly at the limit, so their measured depth is the limit itself.
      EXPECT_EQ(jsonDepth(value), kJsonDepthLimit);
      EXPECT_NO_THROW(parseJson(c.text));
    } else {
      EXPECT_NE(why.find(c.reason), std::string::npos) << why;
      try {
        parseJson(c.text);
        ADD_FAILURE() << "parseJson accepted it";
      } catch (const JsonParseError& e) {
        EXPECT_EQ(std::string(e.what()), why);
      }
    }
  }
}

TEST(JsonLimits, ValuesReadTheSameAsTheLibrarysParserIncludingKeyOrderAndRepeatedKeys) {
  // Large objects are indexed while they are built; small ones are searched. Both keep the text's
  // order and let a repeated key's last value win in its first place.
  std::string many = "{";
  // Keys run from k999 down to k0, so the text's order differs from sorted order. The repeated
  // k500 must stay in its first place, holding "again".
  for (int i = 0; i < 1000; ++i) many += "\"k" + std::to_string(999 - i) + "\":" + std::to_string(i) + ",";
  many += R"("k500":"again","k7":[true,null,-1.5e3,"\u00e9"]})";
  for (const std::string& text :
       {std::string(R"({"b":1,"a":{"y":[1,{"z":null}],"x":"t"},"b":2})"), many, std::string(R"("only a text")"),
        std::string("[]"), std::string("18446744073709551615"), std::string("-7")}) {
    SCOPED_TRACE(text.substr(0, 40));
    const Json ours = parseJson(text);
    const Json theirs = Json::parse(text);
    EXPECT_EQ(ours, theirs);
    EXPECT_EQ(ours.dump(), theirs.dump()) << "the same key order";
  }
}

// readJsonList hands each top-level element of a list to the callback and returns an empty array.
// For a text that is not a list it hands over nothing and returns the whole value, or a discarded
// one. Its reasons match a whole parse.
TEST(JsonLimits, AListIsReadAnElementAtATimeWithTheSameErrorsAsAWholeParse) {
  struct Case {
    const char* name;
    std::string text;
  };
  // "deepest accepted" puts limit-1 levels inside an outer list, giving exactly the limit. "one
  // level deeper" puts the limit inside one, giving limit+1.
  const Case cases[] = {
      {"objects, lists and scalars", R"([{"b":1,"a":[1,{"z":null}],"b":2}, [], [[3]], "t", 7, -1.5, true, null, {}])"},
      {"empty list", "[]"},
      {"an object is not handed over", R"({"a":[1,2]})"},
      {"a scalar", R"("only a text")"},
      {"deepest accepted", "[" + nestedArrays(kJsonDepthLimit - 1) + "," + nestedObjects(kJsonDepthLimit - 1) + "]"},
      {"one level deeper", "[1," + nestedArrays(kJsonDepthLimit) + "]"},
      {"broken after good elements", R"([{"a":1},{"b":2},)"},
      {"trailing text", "[1,2] x"},
      {"not JSON", "<html>busy</html>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string wholeWhy, why;
    const Json whole = tryParseJson(c.text, &wholeWhy);
    std::vector<Json> seen;
    const Json rest = readJsonList(
        c.text, [&](Json&& e) { seen.push_back(std::move(e)); }, &why);
    EXPECT_EQ(why, wholeWhy);
    // The same with the length told first.
    std::vector<std::string> events;
    std::string sizedWhy;
    // This form reports the element count once, before any element. "[]" gives only "length 0".
    const Json sizedRest = readJsonList(
        c.text, [&](size_t n) { events.push_back("length " + std::to_string(n)); },
        [&](Json&& e) { events.push_back(e.dump()); }, &sizedWhy);
    EXPECT_EQ(sizedWhy, wholeWhy);
    EXPECT_EQ(sizedRest.dump(), rest.dump());
    if (whole.is_array()) {
      std::vector<std::string> expected{"length " + std::to_string(whole.size())};
      for (const auto& e : whole) expected.push_back(e.dump());
      EXPECT_EQ(events, expected);
    } else {
      // A list that fails later, such as "broken after good elements", reports neither a length
      // nor its good leading elements.
      EXPECT_TRUE(events.empty()) << "neither a length nor an element comes from a text that is not a list";
    }
    if (whole.is_array()) {
      EXPECT_EQ(rest, Json::array());
      ASSERT_EQ(seen.size(), whole.size());
      for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i].dump(), whole[i].dump()) << "with its key order";
    } else {
      EXPECT_TRUE(seen.empty()) << "nothing is handed over from a text that is not a list";
      EXPECT_EQ(rest.is_discarded(), whole.is_discarded());
      if (!whole.is_discarded()) {
        EXPECT_EQ(rest, whole);
      }
    }
  }
  // What the reader of the elements throws ends the reading and reaches the caller.
  int read = 0;
  // The reader throws on the second element, so the third is never handed over.
  EXPECT_THROW(readJsonList("[1,2,3]",
                            [&](Json&& e) {
                              ++read;
                              if (e == 2) throw std::runtime_error("two");
                            }),
               std::runtime_error);
  EXPECT_EQ(read, 2);
}

TEST(JsonLimits, AStreamIsReadAsTheSameTextIs) {
  // The cases cover a string holding escaped JSON, which stays a string, a cut-short list, a bad
  // literal, 200 nested lists (over the limit), an empty text and two values in a row. A stream
  // must pass or fail as its text does, with the same reason.
  const std::vector<std::string> texts = {R"({"@forms": "\"[1]\"", "n": [1, 2.5, null]})", "[1, 2", "{\"a\": tru}",
                                          std::string(200, '[') + std::string(200, ']'),   "",      "7 8"};
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    std::string whyText, whyStream;
    const Json fromText = tryParseJson(text, &whyText);
    std::istringstream in(text);
    const Json fromStream = tryParseJson(in, &whyStream);
    EXPECT_EQ(fromStream.is_discarded(), fromText.is_discarded());
    if (!fromText.is_discarded()) {
      EXPECT_EQ(fromStream, fromText);
    }
    EXPECT_EQ(whyStream, whyText);
  }
}

TEST(JsonLimits, DepthIsMeasuredWithoutRecursionAndTheTextFormStopsAtTheLimit) {
  // A scalar has depth 0, and each array or object adds one. {"a":[1,{"b":[]}]} counts object,
  // array, object, array for 4.
  EXPECT_EQ(jsonDepth(Json(3)), 0u);
  EXPECT_EQ(jsonDepth(Json::array()), 1u);
  EXPECT_EQ(jsonDepth(Json{{"a", {1, {{"b", Json::array()}}}}}), 4u);
  // Built in code, so it can go deeper than any parsed text. The text form writes levels up to the
  // limit, then "..." in place of everything deeper.
  const Json deep = builtNested(kJsonDepthLimit + 20);
  EXPECT_EQ(jsonDepth(deep), kJsonDepthLimit + 20);
  const std::string text = textForm(deep);
  EXPECT_EQ(text, std::string(kJsonDepthLimit, '[') + "..." + std::string(kJsonDepthLimit, ']'));
  // The text form writes keys and strings without quotes.
  EXPECT_EQ(textForm(Json{{"a", {1, "two"}}}), "{a: [1, two]}");
}

class ChannelDepthTest : public testing_support::LoopTest {};

TEST_F(ChannelDepthTest, AChannelCarriesValuesUpToTheLimitAndRefusesDeeperOnes) {
  // "echo" returns its arguments. Any other method builds a nested array of the depth it was
  // given.
  MethodChannel("test/deep", messenger)
      .setMethodCallHandler([](const MethodCall& call, std::shared_ptr<MethodResult> result) {
        if (call.method == "echo") return result->success(call.arguments);
        result->success(builtNested(static_cast<size_t>(call.arguments.get<int>())));
      });
  // An answer at the limit passes. An answer one level deeper fails with bad_message. A call whose
  // arguments are one level deeper fails with a message naming the arguments.
  auto atLimit = MethodChannel("test/deep", messenger).invokeMethod("make", static_cast<int>(kJsonDepthLimit));
  auto deeperAnswer = MethodChannel("test/deep", messenger).invokeMethod("make", static_cast<int>(kJsonDepthLimit) + 1);
  auto deeperCall = MethodChannel("test/deep", messenger).invokeMethod("echo", builtNested(kJsonDepthLimit + 1));
  // The handler answers without threads, so one run to idle completes all three calls.
  runIdle();
  ASSERT_TRUE(atLimit.isCompleted() && deeperAnswer.isCompleted() && deeperCall.isCompleted());
  EXPECT_FALSE(atLimit.hasError()) << atLimit.errorText();
  EXPECT_EQ(jsonDepth(atLimit.get()), kJsonDepthLimit);
  EXPECT_EQ(deeperAnswer.errorText(),
            "PlatformException(bad_message, The plugin's answer nests deeper than 128 levels, null, null)");
  EXPECT_EQ(deeperCall.errorText(),
            "PlatformException(bad_message, The call's arguments nest deeper than 128 levels, null, null)");
}

}  // namespace
