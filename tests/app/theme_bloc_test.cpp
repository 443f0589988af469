#include <gtest/gtest.h>

#include "app/BLoCs/skin_bloc.h"
#include "app/BLoCs/theme_bloc.h"

namespace {

using app::Color;
using app::parseSkinColor;

TEST(ThemeBloc, SkinColourTextsParseAsAlphaRedGreenBlue) {
  struct Case {
    const char* text;
    uint32_t value;
  };
  const Case cases[] = {
      {"0xff111111", 0xFF111111}, {"0xffF5DF4D", 0xFFF5DF4D}, {"0XFFf5df4d", 0xFFF5DF4D},
      {"0x70F6F7FC", 0x70F6F7FC}, {"0x1ff315653", 0xFF315653},  // only the low 32 bits count
      {"4294967295", 0xFFFFFFFF}, {"N/A", 0xFF000000},            // not a number: opaque black
      {"0x", 0xFF000000},         {"0xGG", 0xFF000000},
  };
  for (const auto& c : cases) EXPECT_EQ(parseSkinColor(c.text).value, c.value) << c.text;
  auto c = parseSkinColor("0xffF5DF4D");
  EXPECT_EQ(c.alpha(), 0xFF);
  EXPECT_EQ(c.red(), 0xF5);
  EXPECT_EQ(c.green(), 0xDF);
  EXPECT_EQ(c.blue(), 0x4D);
}

TEST(ThemeBloc, TheBuiltInSkinGivesTheThreeColours) {
  engine::EventLoop loop(std::make_shared<engine::FakeClock>());
  app::SkinBloc skins;
  EXPECT_EQ(app::skin().size(), 30u);
  EXPECT_EQ(app::style().size(), 15u);
  app::ThemeBloc theme(skins.getSkin());
  EXPECT_EQ(theme.getColors().primary(), Color{0xFF111111});
  EXPECT_EQ(theme.getColors().secondary(), Color{0xFFF5DF4D});
  EXPECT_EQ(theme.getColors().booleanGreen(), Color{0xFF315653});
}

TEST(ThemeBloc, FontsAreTheirOwnStylesInPoppins) {
  auto skin = std::make_shared<const app::Skin>(app::Skin::fromJson({{"primary", "0xff123456"}}));
  app::Font fonts(skin);
  using app::TextStyle;
  const std::optional<int> bold = 700, regular;
  const std::optional<double> none;
  struct Case {
    const char* name;
    TextStyle style, expected;
  };
  const Case cases[] = {
      {"requiredQuestionAsterisk", fonts.requiredQuestionAsterisk(), {Color{0xFFF44336}, 23, regular, "Poppins"}},
      {"blackButtonText", fonts.blackButtonText(), {Color{0xFF000000}, 14, bold, "Poppins"}},
      {"notificationCardText", fonts.notificationCardText(), {Color{0xFFFFFFFF}, 14, regular, "Poppins"}},
      {"basePageTitle", fonts.basePageTitle(), {Color{0xFF123456}, 24, bold, "Poppins"}},
      {"summaryPageTextFontBold", fonts.summaryPageTextFontBold(), {Color{0xFF000000}, 16, bold, "Poppins"}},
      {"summaryPageTextFont", fonts.summaryPageTextFont(), {Color{0xFF000000}, 16, regular, "Poppins"}},
      {"defaultWhiteTextFont", fonts.defaultWhiteTextFont(), {Color{0xFFFFFFFF}, none, regular, "Poppins"}},
      {"defaultTextFont", fonts.defaultTextFont(), {std::nullopt, none, regular, "Poppins"}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.style, c.expected) << c.name;
}

TEST(ThemeBloc, DecorationsFrameAndFillAsTheScreensNeed) {
  auto skin = std::make_shared<const app::Skin>(app::Skin::fromJson(app::skin()));
  app::Decorations d(skin);
  using app::BorderSide;
  using app::BoxDecoration;
  EXPECT_EQ(d.signatureCurverdBorder(), (BoxDecoration{Color{0x1F000000}, BorderSide{Color{0xFF000000}, 0}, 8}));
  EXPECT_EQ(d.curverdBorderButtonWhite(), (BoxDecoration{Color{0xFFFFFFFF}, BorderSide{Color{0xFF000000}, 0}, 8}));
  EXPECT_EQ(d.clearButtonDecoration(), (BoxDecoration{std::nullopt, std::nullopt, 8}));
  EXPECT_EQ(d.saveButtonDecorations(), (BoxDecoration{Color{0xFF111111}, std::nullopt, 4}));
  EXPECT_EQ(d.appBarIconColor().color, Color{0xFF000000});
  EXPECT_EQ(d.questionPadding(), (app::EdgeInsets{0, 20, 0, 10}));
}

}  // namespace
