#include <gtest/gtest.h>

#include <string>

#include "engine/runtime/json.h"

using namespace engine;

namespace {

// A long text held by a member stays where it is however many members are added after it: a copy
// would put it in a new buffer. Order and values are those of the library's ordered object.
TEST(JsonMembers, MembersAddedAfterALongOneLeaveItWhereItIs) {
  Json object = Json::object();
  object["long"] = std::string(100000, 'x');
  const char* held = object["long"].get_ref<const std::string&>().data();
  nlohmann::ordered_json expected = nlohmann::ordered_json::object();
  expected["long"] = std::string(100000, 'x');
  for (int i = 0; i < 100; ++i) {
    object["k" + std::to_string(i)] = i;
    expected["k" + std::to_string(i)] = i;
  }
  object.emplace("e", 1);
  expected.emplace("e", 1);
  object.update(Json{{"u", 2}, {"k7", "again"}});  // a key it holds keeps its place
  expected.update(nlohmann::ordered_json{{"u", 2}, {"k7", "again"}});
  EXPECT_EQ(object["long"].get_ref<const std::string&>().data(), held);
  EXPECT_EQ(object.dump(), expected.dump());
}

// The reader adds members the same way, and reads an object with a long first member as the
// library's own parser does.
TEST(JsonMembers, AParsedObjectWithALongFirstMemberReadsAsTheLibraryReadsIt) {
  std::string text = "{\"long\":\"" + std::string(100000, 'y') + "\"";
  for (int i = 0; i < 50; ++i) text += ",\"k" + std::to_string(i) + "\":{\"n\":" + std::to_string(i) + "}";
  text += ",\"k3\":null}";
  EXPECT_EQ(tryParseJson(text).dump(), nlohmann::ordered_json::parse(text).dump());
}

}  // namespace
