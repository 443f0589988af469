#include "engine/runtime/json_members.h"

#include <gtest/gtest.h>

#include <string>

using namespace engine;

namespace {

// A long text held by a member stays where it is however many members are added after it: a copy
// would put it in a new buffer. Order and values are those of operator[].
TEST(JsonMembers, MembersAddedAfterALongOneLeaveItWhereItIs) {
  Json object = Json::object();
  setMember(object, "long", std::string(100000, 'x'));
  const char* held = object["long"].get_ref<const std::string&>().data();
  Json expected = Json::object();
  expected["long"] = std::string(100000, 'x');
  for (int i = 0; i < 100; ++i) {
    setMember(object, "k" + std::to_string(i), i);
    expected["k" + std::to_string(i)] = i;
  }
  setMember(object, "k7", "again");  // a key it holds keeps its place
  expected["k7"] = "again";
  EXPECT_EQ(object["long"].get_ref<const std::string&>().data(), held);
  EXPECT_EQ(object.dump(), expected.dump());
}

// The parser adds members the same way: a long first member is not copied while the rest are read,
// which shows as the same result as the library's own parse.
TEST(JsonMembers, AParsedObjectWithALongFirstMemberReadsAsTheLibraryReadsIt) {
  std::string text = "{\"long\":\"" + std::string(100000, 'y') + "\"";
  for (int i = 0; i < 50; ++i) text += ",\"k" + std::to_string(i) + "\":{\"n\":" + std::to_string(i) + "}";
  text += ",\"k3\":null}";
  EXPECT_EQ(tryParseJson(text), Json::parse(text));
}

}  // namespace
