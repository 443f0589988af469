#include "engine/runtime/json_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/runtime/log.h"

using namespace engine;

namespace {

std::string nestedArrays(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// An object of `n` keys "k0".."k<n-1>" whose last key repeats `repeated` (none when empty).
std::string manyKeys(size_t n, const std::string& repeated = "") {
  std::string text = "{";
  for (size_t i = 0; i < n; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  if (!repeated.empty()) text += "\"" + repeated + "\":\"again\",";
  text.back() = '}';
  return text;
}

// Every text is written from its text exactly as from its parsed value: the compact text dump()
// gives, the text form of the logs, the same kind, and for a failing text the same reason.
TEST(JsonText, TextsAreWrittenFromTheirTextExactlyAsFromTheirValue) {
  const std::vector<std::string> texts = {
      // scalars at the top
      "null", "true", "false", "0", "-0", "42", "-17", "9223372036854775807", "-9223372036854775808",
      "18446744073709551615", "18446744073709551616", "123456789012345678901234567890", "0.1", "-2.5", "1e5", "1E-7",
      "3.0", "1.7976931348623157e308", "5e-324", R"("plain")", R"("")",
      // escapes and unicode: the compact text writes its own escapes, the text form the text itself
      R"("caf\u00e9 é \/ \\ \" \b\f\n\r\t \u0001 \u001f \u007f")", R"("\ud83d\ude00 😀 中文")",
      R"({"ключ":"значение","emoji 😀":["\u2028"]})",
      // containers
      "[]", "{}", "[[]]", R"({"a":{}})", R"([{}, [], {"b": []}])",
      R"( { "a" : 1 , "b" : [ 1 , 2.50 , -3 , true , null , "x" ] } )",
      R"({"q1":{"value":3,"attachments":[]},"q2":{"value":"Pass","attachments":[{"url":"http://h/a.jpg"}]}})",
      R"([1,[2,[3,[4,{"deep":[5]}]]]])",
      // repeated keys: the first place, the last value
      R"({"a":1,"b":2,"a":3})", R"([{"x":{"k":1,"k":{"z":2}}},{"k":1}])", R"({"a":{"a":1},"b":{"a":2}})", manyKeys(40),
      manyKeys(40, "k3"), manyKeys(40, "k39"), manyKeys(5000, "k4999"),
      // failures
      "", "nul", "[1,]", R"({"a" 1})", "[1] x", R"("\ud83d")", "\"\xff\"", "1e400", "-1e400", "[\"a\",",
      nestedArrays(kJsonDepthLimit), nestedArrays(kJsonDepthLimit + 1), std::string(5000, '['), R"({"a":1,"a":)"};
  for (const auto& text : texts) {
    SCOPED_TRACE(text.substr(0, 80));
    std::string why;
    const Json value = tryParseJson(text, &why);

    std::string compact = "before:", compactWhy;
    const Json::value_t kind = appendCompactJson(compact, text, &compactWhy);
    std::string printed = "before:", printedWhy;
    const Json::value_t printedKind = appendTextFormOfJson(printed, text, &printedWhy);
    std::string kindWhy;
    const Json::value_t checked = jsonKind(text, &kindWhy);

    EXPECT_EQ(kind, value.type());
    EXPECT_EQ(printedKind, value.type());
    EXPECT_EQ(checked, value.type());
    if (value.is_discarded()) {
      EXPECT_FALSE(why.empty());
      EXPECT_EQ(compactWhy, why);
      EXPECT_EQ(printedWhy, why);
      EXPECT_EQ(kindWhy, why);
      EXPECT_EQ(compact, "before:") << "nothing is added for a failing text";
      EXPECT_EQ(printed, "before:");
    } else {
      EXPECT_EQ(compact, "before:" + value.dump());
      EXPECT_EQ(printed, "before:" + textForm(value));
    }
  }
}

TEST(JsonText, TheTextFormWritesWhatNestsBeyondTheLogLimitAsDots) {
  // Only a text read with a larger limit than the logs' can nest that deep.
  const size_t limit = kJsonDepthLimit + 20;
  for (const std::string& text :
       {nestedArrays(kJsonDepthLimit + 5), "[" + std::string(kJsonDepthLimit + 3, '[') + "1,{\"a\":2}" +
                                               std::string(kJsonDepthLimit + 3, ']') + ",\"after\"]"}) {
    const Json value = tryParseJson(text, nullptr, limit);
    ASSERT_FALSE(value.is_discarded());
    std::string printed;
    EXPECT_EQ(appendTextFormOfJson(printed, text, nullptr, limit), Json::value_t::array);
    EXPECT_EQ(printed, textForm(value));
    EXPECT_NE(printed.find("..."), std::string::npos);
    std::string compact;
    appendCompactJson(compact, text, nullptr, limit);
    EXPECT_EQ(compact, value.dump());
  }
}

TEST(JsonText, AKeptTextGivesItsValueAndItsCompactText) {
  const Json answers = {{"q1", {{"value", "é"}, {"attachments", Json::array()}}}, {"q2", 2.5}};
  const JsonText fromValue(answers);
  EXPECT_TRUE(fromValue.compact());
  EXPECT_EQ(fromValue.text(), answers.dump());
  EXPECT_EQ(fromValue.value(), answers);

  const JsonText stored(R"( { "q1" : { "value" : "\u00e9", "attachments" : [ ] }, "q2" : 2.50 } )", false);
  EXPECT_FALSE(stored.compact());
  EXPECT_EQ(stored.value(), answers);
  EXPECT_EQ(stored.compactText(), answers.dump());
  EXPECT_EQ(stored, fromValue) << "the same value in other words";
  EXPECT_FALSE(JsonText(Json{{"q1", 1}}) == fromValue);
  EXPECT_FALSE(JsonText(R"({"q2":2.5})", false) == fromValue);

  // The compact text moves out of a text nothing else shares, and is copied from a shared one.
  JsonText shared(answers);
  const JsonText copy = shared;
  EXPECT_EQ(std::move(shared).takeCompactText(), answers.dump());
  EXPECT_EQ(copy.text(), answers.dump());
  EXPECT_EQ(JsonText(answers).takeCompactText(), answers.dump());
  EXPECT_EQ(JsonText(stored).takeCompactText(), answers.dump());
}

TEST(JsonText, AStringLiteralIsWrittenAsTheLibraryDumpsItInRoomOfItsSize) {
  const std::vector<std::string> texts = {"",
                                          "plain",
                                          R"([{"form_id": "a\\b", "n": 1.5}])",
                                          "tab\tnew\nline\rret\bback\fform",
                                          std::string("nul\0and\x01\x1f", 9),
                                          "caf\xc3\xa9 \xe2\x80\x93 \xf0\x9f\x94\xa5",
                                          "\x7f del",
                                          std::string(1000, '"')};
  for (std::string text : texts) {
    const std::string original = text;
    const std::string literal = jsonStringLiteral(text);
    EXPECT_EQ(literal, Json(original).dump()) << original;
    if (literal.size() > 64) {  // a small reserve is rounded up
      EXPECT_EQ(literal.capacity(), literal.size()) << original;
    }
    EXPECT_EQ(text, original);
  }
  // Text that is not UTF-8 fails as the library's dump does, and the text comes back all the same.
  std::string broken = "ab\xff";
  EXPECT_THROW(Json(broken).dump(), Json::type_error);
  EXPECT_THROW(jsonStringLiteral(broken), Json::type_error);
  EXPECT_EQ(broken, "ab\xff");
}

TEST(JsonText, AStringTextIsDecodedAsTheWholeReaderDecodesItAndAnythingElseIsLeftToIt) {
  struct Case {
    std::string text;
    bool isString;
  };
  const std::vector<Case> cases = {
      {R"("")", true},
      {R"(  "plain"  )", true},
      {"\xEF\xBB\xBF\"after a byte order mark\"", true},
      {R"("\"\\\/\b\f\n\r\t")", true},
      {R"("\u00e9 \u2013 \u0000 \ud83d\udd25")", true},
      {"\"caf\xc3\xa9 \xe2\x80\x93 \xf0\x9f\x94\xa5 \xf4\x8f\xbf\xbf \x7f\"", true},
      {"\n\"[{\\\"form_id\\\": 1}]\"\r\n", true},
      {std::string("\"x\" \0tail", 9), true},  // the library reads no further than a NUL byte
      {R"("\udd25")", false},                  // a low surrogate alone
      {R"("\ud83d")", false},                  // a high one alone
      {R"("\ud83d\u0041")", false},            // not followed by a low one
      {R"("\x")", false},
      {R"("\u12G4")", false},
      {"\"tab\tinside\"", false},
      {R"("two" "texts")", false},
      {R"("unterminated)", false},
      {R"("ends in a backslash\)", false},
      {"\"\xc0\x80\"", false},      // an overlong form
      {"\"\xed\xa0\x80\"", false},  // an encoded surrogate
      {"\"\xf4\x90\x80\x80\"", false},
      {"\"\xe2\x80\"", false},  // cut short
      {"\xEF\xBB\"x\"", false},
      {"[\"x\"]", false},
      {"12", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto decoded = decodeJsonStringText(c.text);
    const Json whole = tryParseJson(c.text);
    EXPECT_EQ(whole.is_string(), c.isString);
    ASSERT_EQ(decoded.has_value(), whole.is_string());
    if (decoded) {
      EXPECT_EQ(*decoded, whole.get<std::string>());
    }
  }
  // A stored list of forms comes back as the text that was stored.
  std::string body = R"([{"form_id": "f\u00e9", "note": "a \"quoted\" word"}])";
  const std::string original = body;
  EXPECT_EQ(decodeJsonStringText(jsonStringLiteral(body)), original);
}

}  // namespace
