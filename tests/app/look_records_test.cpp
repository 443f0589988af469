/*
 * Tests three look records. Environment prints a framed settings block with null for unset values.
 * Skin reads colour strings, storing "N/A" for null or absent ones and throwing on any non-text
 * value. StyleData accepts colour strings in either form or null, but throws on an empty colour or
 * a number.
 */
#include <gtest/gtest.h>

#include "app/dataTypes/environment.h"
#include "app/dataTypes/skin.h"
#include "app/dataTypes/style_data.h"
#include "engine/runtime/log.h"

using namespace app;
using engine::Json;

namespace {

TEST(EnvironmentTest, PrintsItsSettingsBlock) {
  engine::OutputCapture out;
  Environment().printEnvironment();
  Environment("Dev", "api.example.com").printEnvironment();
  // Each call prints a blank line, the dashed header, one line per setting in alphabetical order,
  // the header again and a blank line. Unset values print as null.
  const std::vector<std::string> expected = {"",
                                             "----------Environment Settings----------",
                                             "  baseApiURL: null",
                                             "  debugFocus: null",
                                             "  environmentName: null",
                                             "----------Environment Settings----------",
                                             "",
                                             "",
                                             "----------Environment Settings----------",
                                             "  baseApiURL: api.example.com",
                                             "  debugFocus: null",
                                             "  environmentName: Dev",
                                             "----------Environment Settings----------",
                                             ""};
  EXPECT_EQ(out.texts(engine::OutputChannel::Print), expected);
}

TEST(SkinTest, KeepsThreeColoursAndMarksMissingOnesNA) {
  // A null "secondary" and an absent "booleanGreen" both become "N/A".
  auto skin = Skin::fromJson(Json{{"primary", "0xff111111"}, {"secondary", nullptr}, {"tertiary", "0xff222222"}});
  EXPECT_EQ(skin.primary, "0xff111111");
  EXPECT_EQ(skin.secondary, "N/A");
  EXPECT_EQ(skin.booleanGreen, "N/A");
  // "booleanGreen" is read like the other colours when it is given.
  EXPECT_EQ(Skin::fromJson(Json{{"booleanGreen", "0xff00ff00"}}).booleanGreen, "0xff00ff00");
}

TEST(SkinTest, ANonTextValueFailsEvenWhenItIsNotKept) {
  // A number or a boolean in a colour field throws runtime_error.
  EXPECT_THROW(Skin::fromJson(Json{{"tertiary", 5}}), std::runtime_error);
  EXPECT_THROW(Skin::fromJson(Json{{"primary", true}}), std::runtime_error);
}

TEST(StyleDataTest, ConvertsColoursAndRefusesBadValues) {
  // Both a "#"-prefixed and a "0x"-prefixed colour string are accepted, and a null value is
  // allowed.
  EXPECT_NO_THROW(StyleData::fromJson(Json{{"primary_colour", "#A1B2C3"}, {"logo", "x.png"}}));
  EXPECT_NO_THROW(StyleData::fromJson(Json{{"primary_colour", "0xff111111"}, {"background", nullptr}}));
  // An empty colour string throws, and so does a number for the font size.
  EXPECT_THROW(StyleData::fromJson(Json{{"secondary_colour", ""}}), std::runtime_error);
  EXPECT_THROW(StyleData::fromJson(Json{{"primary_font_size", 14}}), std::runtime_error);
}

}  // namespace
