#include "engine/runtime/json_text.h"

#include <gtest/gtest.h>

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

}  // namespace
