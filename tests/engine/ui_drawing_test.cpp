// What the window shows, read back from frames of the offscreen renderer: translucent fills, pen strokes while
// they are drawn, characters the app's font lacks, one mask for hidden text, and text cut with an ellipsis.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "engine/render/font_registry.h"
#include "engine/render/renderer.h"
#include "engine/testing/widget_tester.h"
#include "engine/ui/ellipsized_text.h"
#include "engine/ui/ui.h"
#include "tests/support/frame_picture.h"

using namespace engine::ui;
namespace render = engine::render;

namespace {

struct Picture : testing_support::FramePicture {
  // Pixels of the rectangle darker than mid grey.
  int dark(int x0, int y0, int x1, int y1) const {
    int n = 0;
    for (uint32_t c : crop(x0, y0, x1, y1)) n += ((c >> 16 & 0xFF) + (c >> 8 & 0xFF) + (c & 0xFF)) < 3 * 96;
    return n;
  }
};

// The state drawn as the window draws it, twice over, and read back.
Picture draw(render::Renderer& renderer) {
  renderer.drawFrame();
  renderer.drawFrame();
  return Picture{testing_support::readFrame(renderer)};
}

render::FontRegistry& fontsOf(WidgetTester& tester) {
  return dynamic_cast<render::FontRegistry&>(tester.root().textMeasurer());
}

ViewPtr onWhite(ViewPtr child) {
  return make<Container>({.color = Colors::white, .child = make<Align>({Alignment::topLeft(), std::move(child)})});
}

class Drawing : public ::testing::Test {
 protected:
};

// The pad as the signature sheet has it: black at 12 % over the white sheet, a hairline black border, rounded.
TEST_F(Drawing, APadWithATranslucentFillShowsTheSheetThroughItAndEveryStrokeWhileItIsDrawn) {
  WidgetTester tester({220, 140});
  tester.pumpWidget(onWhite(make<Padding>(
      {EdgeInsets::all(10),
       make<Container>({.width = 200.f,
                        .height = 120.f,
                        .padding = EdgeInsets::all(8),
                        .decoration = BoxDecoration{.color = Colors::black12,
                                                    .border = BorderSide{Colors::black, 0},
                                                    .borderRadius = BorderRadius::circular(8)},
                        .child = make<Signature>(Signature::Props{.color = Colors::black, .strokeWidth = 5})})})));
  render::Renderer renderer(tester.root(), {{220, 140}, "test", 1, "offscreen"});
  // Inside the border, away from where the strokes go.
  auto padInside = [](const Picture& p) { return p.dark(14, 14, 206, 126); };

  Picture blank = draw(renderer);
  // 12 % black over white: 255 × 0.88.
  for (auto [x, y] : {std::pair{40, 40}, {110, 70}, {190, 120}}) {
    const uint32_t c = blank.at(x, y);
    EXPECT_NEAR(int(c & 0xFF), 224, 3) << x << "," << y;
    EXPECT_EQ(c >> 16 & 0xFF, c & 0xFF);
  }
  EXPECT_EQ(padInside(blank), 0);
  // The border stays: the pad's left edge is darker than its fill.
  EXPECT_LT(std::min(blank.at(10, 70) & 0xFF, blank.at(11, 70) & 0xFF), 200u) << std::hex << blank.at(10, 70);

  // A stroke shows before the finger is lifted, and grows as it moves.
  tester.root().pointerDown({50, 70});
  for (float x = 55; x <= 90; x += 5) tester.root().pointerMove({x, 70});
  tester.pump();
  Picture partway = draw(renderer);
  const int part = partway.dark(50, 60, 95, 80);
  EXPECT_GT(part, 100);
  EXPECT_EQ(partway.dark(100, 60, 180, 80), 0);
  for (float x = 95; x <= 170; x += 5) tester.root().pointerMove({x, 70});
  tester.root().pointerUp({170, 70});
  tester.pump();
  Picture done = draw(renderer);
  EXPECT_GT(done.dark(100, 60, 180, 80), 150);
  EXPECT_NE(done.crop(14, 14, 206, 126), blank.crop(14, 14, 206, 126));
  // Away from the stroke the pad is as it was.
  EXPECT_EQ(done.crop(14, 14, 206, 50), blank.crop(14, 14, 206, 50));
}

// The rows of a picture a text on white covers, as drawn at one pixel per point.
std::vector<uint32_t> textPixels(const Picture& p, const Rect& r) {
  return p.crop(int(r.x), int(r.y), int(r.right()) + 1, int(r.bottom()) + 1);
}

TEST_F(Drawing, CharactersTheAppFontLacksAreDrawnFromAFallbackFontLoadedOnlyForTheTextThatNeedsThem) {
  WidgetTester tester({300, 200});
  auto& fonts = fontsOf(tester);
  const TextStyle style{Colors::black, 24, FontWeight::normal, {}};
  tester.pumpWidget(onWhite(text("Zo\xC3\xAB \xC3\x98rsted \xE2\x80\x94 Harbourview", style)));
  {
    render::Renderer renderer(tester.root(), {{300, 200}, "test", 1, "offscreen"});
    draw(renderer);
  }
  // A screen of Latin text: fontconfig is not even started.
  EXPECT_FALSE(fonts.fontconfigStarted());
  EXPECT_EQ(fonts.fallbackFilesLoaded(), 0u);

  const std::string cjk = "\xE6\x9D\xB1\xE4\xBA\xAC";  // 東京
  tester.pumpWidget(onWhite(make<Column>({.children = {text(cjk, style, TextAlign::left), text("??", style)},
                                          .crossAxisAlignment = CrossAxisAlignment::start})));
  render::Renderer renderer(tester.root(), {{300, 200}, "test", 1, "offscreen"});
  Picture p = draw(renderer);
  EXPECT_EQ(fonts.fallbackFilesLoaded(), 1u);
  const Rect shown = tester.getRect(find::byText(cjk));
  const Rect marks = tester.getRect(find::byText("??"));
  // Two full-width characters, not two question marks.
  EXPECT_GT(shown.width, marks.width * 1.5f);
  // Drawn unlike the question marks, in a box of the same size, and with far more ink (many strokes).
  EXPECT_NE(textPixels(p, shown), textPixels(p, Rect{marks.x, marks.y, shown.width, shown.height}));
  const int cjkInk = p.dark(int(shown.x), int(shown.y), int(shown.right()), int(shown.bottom()));
  const int marksInk = p.dark(int(marks.x), int(marks.y), int(marks.right()), int(marks.bottom()));
  EXPECT_GT(cjkInk, marksInk * 2);

  // The face holds the two characters now; a text of Latin only added nothing to any other face.
  const auto& face = fonts.font(style);
  EXPECT_NE(render::FontRegistry::imFont(face)->FindGlyphNoFallback(0x6771), nullptr);
  EXPECT_EQ(fonts.fallbackFilesLoaded(), 1u);
}

TEST_F(Drawing, ATextTypedInAnotherScriptIsDrawnWithItsGlyphsWhileEditedAndAfter) {
  const std::string typed = "Zo\xC3\xAB \xC3\x98rsted \xE2\x80\x94 \xE6\x9D\xB1\xE4\xBA\xAC";  // Zoë Ørsted — 東京
  const std::string marks = "Zo\xC3\xAB \xC3\x98rsted \xE2\x80\x94 ??";
  for (bool editing : {false, true}) {
    SCOPED_TRACE(editing ? "while edited" : "after");
    auto pictureOf = [&](const std::string& input, std::string* stored) {
      WidgetTester tester({300, 844});
      auto controller = TextEditingController::create();
      tester.pumpWidget(onWhite(
          make<SizedBox>({.width = 300.f, .child = make<TextField>(TextField::Props{.controller = controller})})));
      tester.enterText(find::byType<TextField>(), input);
      if (!editing) tester.hideKeyboard();
      tester.pump();
      if (stored) *stored = controller->text();
      render::Renderer renderer(tester.root(), {{300, 844}, "test", 1, "offscreen"});
      Picture p = draw(renderer);
      // The text's line, left of where a cursor could be.
      return std::make_pair(p.crop(0, 0, 160, 60), p.dark(100, 0, 160, 60));
    };
    std::string stored;
    auto [typedPixels, typedInk] = pictureOf(typed, &stored);
    auto [markPixels, markInk] = pictureOf(marks, nullptr);
    EXPECT_EQ(stored, typed);
    EXPECT_NE(typedPixels, markPixels);
    EXPECT_GT(typedInk, markInk);
  }
}

TEST_F(Drawing, AHiddenTextShowsOneMaskCharacterWhileEditedAndNot) {
  auto pictureOf = [](bool editing) {
    WidgetTester tester({200, 844});
    auto controller = TextEditingController::create("abc");
    tester.pumpWidget(onWhite(make<SizedBox>(
        {.width = 200.f, .child = make<TextField>(TextField::Props{.controller = controller, .obscureText = true})})));
    if (editing) tester.showKeyboard(find::byType<TextField>());
    tester.pump();
    render::Renderer renderer(tester.root(), {{200, 844}, "test", 2, "offscreen"});
    return draw(renderer);
  };
  Picture shown = pictureOf(false), edited = pictureOf(true);
  // The three marks, left of the editor's cursor after them.
  const int right = 2 * 18;
  EXPECT_GT(shown.dark(0, 0, right, 70), 20);
  EXPECT_EQ(edited.crop(0, 0, right, 70), shown.crop(0, 0, right, 70));
}

TEST_F(Drawing, ALineThatDoesNotFitEndsInAnEllipsisInsideItsWidth) {
  WidgetTester tester({300, 60});
  auto& fonts = fontsOf(tester);
  const TextStyle style{Colors::black, 16, FontWeight::normal, {}};
  const FontHandle& face = fonts.font(style);
  const std::string cut = "Harbourview Str\xE2\x80\xA6";
  // Room for the cut text and less than one more character.
  const float width = fonts.measure(face, cut) + 1;
  ASSERT_LT(width, fonts.measure(face, "Harbourview Stra\xE2\x80\xA6"));
  auto pictureOf = [&](ViewPtr line) {
    tester.pumpWidget(onWhite(make<SizedBox>({.width = width, .child = std::move(line)})));
    render::Renderer renderer(tester.root(), {{300, 60}, "test", 1, "offscreen"});
    return draw(renderer);
  };
  Picture ellipsized = pictureOf(ellipsizedText("Harbourview Strata Management", style));
  const Rect line = tester.getRect(find::byType<EllipsizedText>());
  EXPECT_LE(line.width, width);
  EXPECT_EQ(line.height, std::ceil(face.lineHeight));
  Picture expected = pictureOf(text(cut, style));
  EXPECT_EQ(ellipsized.rgb, expected.rgb);

  // A plain text of the same width wraps instead.
  tester.pumpWidget(onWhite(make<SizedBox>({.width = width, .child = text("Harbourview Strata Management", style)})));
  EXPECT_GT(tester.getRect(find::byType<Text>()).height, face.lineHeight);
}

}  // namespace
