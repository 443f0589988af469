/*
 * Checks the console debug helper and the JSON key checker. The helper prints on the Debug channel
 * a tag, the location from the trace's first frame and a message, and adds a second tag line when
 * extra detail is given. Each key-check case is either accepted, throwing and printing nothing, or
 * rejected, throwing its listed message, printing two lines and leaving the JSON unchanged.
 */
#include <gtest/gtest.h>

#include "app/developerTools/compare_injested_json_to_data_class_expected_keys.h"
#include "app/developerTools/simple_console_debugging.h"
#include "engine/runtime/log.h"

using namespace app;
using engine::Json;
using engine::OutputCapture;
using engine::OutputChannel;

namespace {

// Only the location inside the "#0" frame's parentheses is printed; later frames are dropped, and
// an empty message still leaves ":: : ".
TEST(SimpleConsoleDebugging, OneLineWithoutExtraTwoWithIt) {
  OutputCapture out;
  simpleConsoleDebugging("Updating Form Page Stream", "#0      main (F:30:5)\n#1      other (G:1:1)",
                         "update Trirggered");
  simpleConsoleDebugging("onOpen has run", "#0      x (lib/a.cpp:7:2)", "");
  simpleConsoleDebugging("Tag", "#0      f (file.cpp:1:9)", "msg", "more detail");
  EXPECT_EQ(out.texts(OutputChannel::Debug),
            (std::vector<std::string>{
                "Updating Form Page Stream:: F:30:5 :: update Trirggered: ", "onOpen has run:: lib/a.cpp:7:2 :: : ",
                "Tag:: file.cpp:1:9 :: msg: ", "Tag: more detail"}));
}

TEST(SimpleConsoleDebugging, CurrentTraceNamesTheCallSite) {
  OutputCapture out;
  // The call below is on the next line, so its printed location must carry this number plus one.
  const int line = __LINE__ + 1;
  simpleConsoleDebugging("T", currentTrace(), "m");
  ASSERT_EQ(out.texts().size(), 1u);
  // A prefix test: the column after the line number is not fixed.
  EXPECT_EQ(out.texts()[0].rfind("T:: tests/app/developer_tools_test.cpp:" + std::to_string(line) + ":", 0), 0u)
      << out.texts()[0];
  EXPECT_NE(out.texts()[0].find(" :: m: "), std::string::npos);
}

struct KeyCase {
  const char* json;
  std::vector<std::string> expected;
  const char* failure;  // nullptr: accepted
};

class KeyCheck : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyCheck, AcceptsExactlyTheExpectedKeys) {
  const auto& c = GetParam();
  OutputCapture out;
  Json json = Json::parse(c.json);
  // Kept to prove the checker does not alter its input.
  const Json before = json;
  if (!c.failure) {
    EXPECT_NO_THROW(compareInjestedJsonToDataClassExpectedKeys(json, c.expected));
    EXPECT_TRUE(out.texts().empty());
    return;
  }
  try {
    compareInjestedJsonToDataClassExpectedKeys(json, c.expected);
    FAIL() << "accepted";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), c.failure);
  }
  auto lines = out.texts(OutputChannel::Debug);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(
      lines[0].rfind("DataClassHelper:: app/developerTools/compare_injested_json_to_data_class_expected_keys.cpp:", 0),
      0u)
      << lines[0];
  // 26 is the length of " :: Json Injestion Error: ", so this compares the line's whole tail.
  EXPECT_EQ(lines[0].substr(lines[0].size() - 26), " :: Json Injestion Error: ");
  EXPECT_EQ(lines[1], std::string("DataClassHelper: ") + c.failure);
  EXPECT_EQ(json, before);
}

// Key order and null values do not matter; a missing key is reported by its name, here "a" ahead
// of "c".
INSTANTIATE_TEST_SUITE_P(
    Cases, KeyCheck,
    ::testing::Values(
        KeyCase{R"({"a":1,"b":2})", {"a", "b"}, nullptr}, KeyCase{R"({"b":2,"a":1})", {"a", "b"}, nullptr},
        KeyCase{R"({"a":null,"b":2})", {"a", "b"}, nullptr}, KeyCase{R"({})", {}, nullptr},
        KeyCase{R"({"a":1})", {}, "The Data Json contain the unexpected key a"},
        KeyCase{R"({"a":1,"z":1,"y":2})", {"a", "b"}, "The Data Json contain the unexpected key z"},
        KeyCase{R"({"b":1})", {"a", "b", "c"}, "Missing Json Key - The Data Json does not contain the key a"}));

}  // namespace
