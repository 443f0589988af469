/*
 * Checks how skin colour texts become 32-bit alpha-red-green-blue values, and how the theme's
 * colours, text styles and box decorations come from a skin. Each test builds a skin, either from
 * the built-in table or from a small JSON object, hands it to ThemeBloc, Font or Decorations, and
 * compares what they give against a table of expected values.
 */
#include "app/BLoCs/theme_bloc.h"

#include <gtest/gtest.h>

#include "app/BLoCs/skin_bloc.h"

namespace {

using app::Color;
using app::parseSkinColor;

// Both "0x" and "0X" prefixes and either letter case are read as hex, and a plain number is read
// as decimal. A text that does not parse, including a bare or bad prefix, gives 0xFF000000.
TEST(ThemeBloc, SkinColourTextsParseAsAlphaRedGreenBlue) {
  struct Case {
    const char* text;
    uint32_t value;
  };
  // A hex value wider than 32 bits keeps its low bits: 0x1ff315653 loses the leading 1 and becomes
  // 0xFF315653.
  const Case cases[] = {
      {"0xff111111", 0xFF111111}, {"0xffF5DF4D", 0xFFF5DF4D},  {"0XFFf5df4d", 0xFFF5DF4D},
      {"0x70F6F7FC", 0x70F6F7FC}, {"0x1ff315653", 0xFF315653},  // only the low 32 bits count
      {"4294967295", 0xFFFFFFFF}, {"N/A", 0xFF000000},          // not a number: opaque black
      {"0x", 0xFF000000},         {"0xGG", 0xFF000000},
  };
  for (const auto& c : cases) EXPECT_EQ(parseSkinColor(c.text).value, c.value) << c.text;
  // The top byte is alpha, then red, green and blue, so 0xffF5DF4D splits into FF, F5, DF and 4D.
  auto c = parseSkinColor("0xffF5DF4D");
  EXPECT_EQ(c.alpha(), 0xFF);
  EXPECT_EQ(c.red(), 0xF5);
  EXPECT_EQ(c.green(), 0xDF);
  EXPECT_EQ(c.blue(), 0x4D);
}

TEST(ThemeBloc, TheBuiltInSkinGivesTheThreeColours) {
  // Declared before the blocs, so the loop is destroyed after them.
  engine::EventLoop loop(std::make_shared<engine::FakeClock>());
  app::SkinBloc skins;
  // These pin the sizes of the built-in skin and style tables, so adding or removing an entry
  // fails here.
  EXPECT_EQ(app::skin().size(), 30u);
  EXPECT_EQ(app::style().size(), 15u);
  app::ThemeBloc theme(skins.getSkin());
  EXPECT_EQ(theme.getColors().primary(), Color(0xFF111111));
  EXPECT_EQ(theme.getColors().secondary(), Color(0xFFF5DF4D));
  EXPECT_EQ(theme.getColors().booleanGreen(), Color(0xFF315653));
}

TEST(ThemeBloc, FontsAreTheirOwnStylesInPoppins) {
  // Only "primary" is set, so the one case expecting 0xFF123456 (basePageTitle) shows which style
  // takes its colour from the skin. The other colours are fixed.
  auto skin = std::make_shared<const app::Skin>(app::Skin::fromJson({{"primary", "0xff123456"}}));
  app::Font fonts(skin);
  using engine::ui::FontWeight;
  struct Case {
    const char* name;
    app::TextStyle style;
    std::optional<uint32_t> color;
    std::optional<float> size;
    std::optional<FontWeight> weight;
  };
  // A nullopt means the style leaves that field unset. defaultTextFont sets nothing but the
  // family.
  const Case cases[] = {
      {"requiredQuestionAsterisk", fonts.requiredQuestionAsterisk(), 0xFFF44336, 23, std::nullopt},
      {"blackButtonText", fonts.blackButtonText(), 0xFF000000, 14, FontWeight::bold},
      {"notificationCardText", fonts.notificationCardText(), 0xFFFFFFFF, 14, std::nullopt},
      {"basePageTitle", fonts.basePageTitle(), 0xFF123456, 24, FontWeight::bold},
      {"summaryPageTextFontBold", fonts.summaryPageTextFontBold(), 0xFF000000, 16, FontWeight::bold},
      {"summaryPageTextFont", fonts.summaryPageTextFont(), 0xFF000000, 16, std::nullopt},
      {"defaultWhiteTextFont", fonts.defaultWhiteTextFont(), 0xFFFFFFFF, std::nullopt, std::nullopt},
      {"defaultTextFont", fonts.defaultTextFont(), std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // The colour is compared by its raw value, and an unset colour compares as nullopt.
    EXPECT_EQ(c.style.color ? std::optional<uint32_t>(c.style.color->value) : std::nullopt, c.color) << c.name;
    EXPECT_EQ(c.style.fontSize, c.size) << c.name;
    EXPECT_EQ(c.style.fontWeight, c.weight) << c.name;
    EXPECT_EQ(c.style.fontFamily, "Poppins") << c.name;
  }
}

TEST(ThemeBloc, DecorationsFrameAndFillAsTheScreensNeed) {
  auto skin = std::make_shared<const app::Skin>(app::Skin::fromJson(app::skin()));
  app::Decorations d(skin);
  using app::BorderSide;
  // Builds the expected decoration from a fill, a border side and a circular corner radius, for
  // comparison with the whole object.
  auto box = [](std::optional<Color> fill, std::optional<BorderSide> border, float radius) {
    app::BoxDecoration b;
    b.color = fill;
    b.border = border;
    b.borderRadius = engine::ui::BorderRadius::circular(radius);
    return b;
  };
  // A black border side of width 0.
  const BorderSide hairline{Color(0xFF000000), 0};
  EXPECT_EQ(d.signatureCurverdBorder(), box(Color(0x1F000000), hairline, 8));
  EXPECT_EQ(d.curverdBorderButtonWhite(), box(Color(0xFFFFFFFF), hairline, 8));
  // The clear button has neither fill nor border, only the rounded corners.
  EXPECT_EQ(d.clearButtonDecoration(), box(std::nullopt, std::nullopt, 8));
  EXPECT_EQ(d.saveButtonDecorations(), box(Color(0xFF111111), std::nullopt, 4));
  EXPECT_EQ(d.appBarIconColor().color, Color(0xFF000000));
  EXPECT_EQ(d.questionPadding(), (app::EdgeInsets{0, 20, 0, 10}));
}

}  // namespace
