#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "engine/render/font_registry.h"
#include "engine/render/renderer.h"
#include "engine/testing/widget_tester.h"
#include "engine/ui/ui.h"
#include "tests/support/frame_picture.h"

using namespace engine::ui;
namespace render = engine::render;

namespace {

// A frame written by the offscreen renderer, read back as RGB pixels.
using Picture = testing_support::FramePicture;

// The state drawn as the window draws it, twice over, and read back.
Picture draw(render::Renderer& renderer) {
  renderer.drawFrame();
  renderer.drawFrame();
  return testing_support::readFrame(renderer);
}

// On white: a black bar one point high whose top is a quarter point below a whole point, and a box with a red
// one-point border and no fill.
ViewPtr lines() {
  return make<Container>(
      {.color = Colors::white,
       .child = make<Column>(
           {.children = {make<Padding>({EdgeInsets::only(0, 10.25f, 0, 0),
                                        make<Container>({.width = 40.f, .height = 1.f, .color = Colors::black})}),
                         make<Padding>(
                             {EdgeInsets::only(4, 8.75f, 0, 0),
                              make<Container>(
                                  {.width = 20.f,
                                   .height = 10.f,
                                   .decoration = BoxDecoration{.border = BorderSide{Color(0xFFFF0000), 1}}})})},
            .crossAxisAlignment = CrossAxisAlignment::start})});
}

// The device-pixel rows (or columns) of a line across the picture whose pixels are all of one colour.
std::vector<int> rowsOf(const Picture& p, uint32_t colour, int x0, int x1) {
  std::vector<int> rows;
  for (int y = 0; y < p.height; ++y) {
    bool all = true;
    for (int x = x0; x < x1 && all; ++x) all = p.at(x, y) == colour;
    if (all) rows.push_back(y);
  }
  return rows;
}

TEST(Density, AFrameAtTwoPixelsPerPointHasTwiceThePixelsEachWayAndOnePointLinesOnWholePixels) {
  WidgetTester tester({40, 40});
  tester.pumpWidget(lines());
  Picture one, two;
  {
    render::Renderer renderer(tester.root(), {{40, 40}, "test", 1, "offscreen"});
    EXPECT_EQ(renderer.density(), 1.f);
    one = draw(renderer);
  }
  {
    render::Renderer renderer(tester.root(), {{40, 40}, "test", 2, "offscreen"});
    EXPECT_EQ(renderer.density(), 2.f);
    two = draw(renderer);
  }
  ASSERT_EQ(one.width, 40);
  ASSERT_EQ(one.height, 40);
  ASSERT_EQ(two.width, 80);
  ASSERT_EQ(two.height, 80);

  // The bar (10.25 to 11.25 points) covers two whole device rows, 21 and 22, and no row partly: every pixel of
  // the column through it is white or black.
  EXPECT_EQ(rowsOf(two, 0x000000, 0, 80), (std::vector<int>{21, 22}));
  for (int y = 0; y < 80; ++y) {
    uint32_t c = two.at(2, y);
    if (y < 30) {
      EXPECT_TRUE(c == 0xFFFFFF || c == 0x000000) << "row " << y << " " << std::hex << c;
    }
  }
  // At one pixel per point the bar is one whole row.
  EXPECT_EQ(rowsOf(one, 0x000000, 0, 40), (std::vector<int>{10}));

  // The box's border (from 20 to 30 points down, 4 to 24 across): its top and bottom edges are two device rows
  // of pure red each, with white on both sides and inside.
  const int left = 8, right = 48;
  auto redRows = rowsOf(two, 0xFF0000, left + 2, right - 2);
  EXPECT_EQ(redRows, (std::vector<int>{40, 41, 58, 59}));
  for (int y : {39, 42, 57, 60}) EXPECT_EQ(two.at(24, y), 0xFFFFFFu) << "row " << y;
  for (int x : {left, left + 1, right - 2, right - 1}) EXPECT_EQ(two.at(x, 50), 0xFF0000u) << "column " << x;
  for (int x : {left - 1, left + 2, right - 3, right}) EXPECT_EQ(two.at(x, 50), 0xFFFFFFu) << "column " << x;
}

TEST(Density, ATapInTheWindowReachesTheViewUnderItInPoints) {
  WidgetTester tester({100, 100});
  int taps = 0;
  tester.pumpWidget(make<Container>(
      {.color = Colors::white,
       .child = make<Padding>(
           {EdgeInsets::only(60, 60, 0, 0),
            make<GestureDetector>(
                {make<Container>({.width = 20.f, .height = 20.f, .color = Colors::black}), [&taps] { ++taps; }})})}));
  render::Renderer renderer(tester.root(), {{100, 100}, "test", 2, "offscreen"});
  renderer.drawFrame();
  auto click = [&](int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = x;
    e.button.y = y;
    SDL_PushEvent(&e);
    e.type = SDL_MOUSEBUTTONUP;
    SDL_PushEvent(&e);
    // The press and the release are handled in frames of their own.
    for (int frame = 0; frame < 2 || renderer.hasPendingInput(); ++frame) {
      renderer.processEvents();
      renderer.drawFrame();
    }
    tester.pump();
  };
  // The offscreen window is 200 by 200: (70, 70) there is (35, 35) in points, beside the box.
  click(70, 70);
  EXPECT_EQ(taps, 0);
  click(140, 140);  // (70, 70) in points
  EXPECT_EQ(taps, 1);
}

std::shared_ptr<render::FontRegistry> registryOf(WidgetTester& tester) {
  return std::dynamic_pointer_cast<render::FontRegistry>(tester.root().backends().text);
}

TEST(Density, FacesBakedForTwoPixelsPerPointMeasureAsTheyDoAtOne) {
  WidgetTester tester;
  auto fonts = registryOf(tester);
  ASSERT_TRUE(fonts);
  struct Case {
    std::string family;
    float size;
    bool bold;
    std::string text;
  };
  const Case cases[] = {
      {"Inter", 14, false, "Email Address"},
      {"Inter", 12, false, "The quick brown fox jumps over the lazy dog, 1234567890 times."},
      {"Inter", 16, true, "Login"},
      {"Poppins", 20, true, "Submitted forms \xE2\x80\x94 \xE2\x82\xAC 12,50 \xC5\x81\xC3\xB3\x64\xC5\xBA"},
  };
  struct Seen {
    float width, lineHeight;
    size_t lines;
  };
  std::vector<Seen> atOne;
  for (auto& c : cases) {
    auto& f = fonts->font(c.family, c.size, c.bold);
    atOne.push_back({fonts->measure(f, c.text), f.lineHeight, fonts->breakLines(f, c.text, 150).size()});
  }
  const uint64_t generation = fonts->generation();
  fonts->setDensity(2);
  EXPECT_NE(fonts->generation(), generation);
  for (size_t i = 0; i < std::size(cases); ++i) {
    auto& c = cases[i];
    auto& f = fonts->font(c.family, c.size, c.bold);
    float w = fonts->measure(f, c.text);
    SCOPED_TRACE(c.text);
    // Advances are not rounded to pixels, so a text is as wide in points at any density: layout is the same on
    // every screen.
    EXPECT_NEAR(w, atOne[i].width, 0.01f);
    EXPECT_EQ(f.lineHeight, atOne[i].lineHeight);
    EXPECT_EQ(fonts->breakLines(f, c.text, 150).size(), atOne[i].lines);
  }
}

// A measurer whose widths change with its generation, as those of faces baked again may.
class ChangingMeasurer : public TextMeasurer {
 public:
  FontHandle face{nullptr, 17, 14, 17};
  float perCharacter = 7;
  uint64_t gen = 1;
  const FontHandle& font(const TextStyle&, float) override { return face; }
  const FontHandle& font(const std::string&, float, bool) override { return face; }
  float measure(const FontHandle&, const std::string& text) const override { return perCharacter * float(text.size()); }
  std::vector<TextLine> breakLines(const FontHandle& f, const std::string& text, float) const override {
    return {{text, measure(f, text)}};
  }
  uint64_t generation() const override { return gen; }
};

TEST(Density, TextIsMeasuredAgainOnceEarlierMeasurementsNoLongerHold) {
  auto measurer = std::make_shared<ChangingMeasurer>();
  WidgetTester tester({390, 844}, Backends{.text = measurer});
  tester.pumpWidget(make<Align>({Alignment::topLeft(), text("inspection")}));
  EXPECT_EQ(tester.getRect(find::byText("inspection")).width, 70.f);
  // Unchanged text at an unchanged width keeps the lines broken before.
  measurer->perCharacter = 8;
  tester.root().scheduleLayout();
  tester.pump();
  EXPECT_EQ(tester.getRect(find::byText("inspection")).width, 70.f);
  // A new generation of the measurer breaks them again.
  ++measurer->gen;
  tester.root().scheduleLayout();
  tester.pump();
  EXPECT_EQ(tester.getRect(find::byText("inspection")).width, 80.f);
}

TEST(Density, AScreenshotAtTwoPixelsPerPointKeepsTheLayoutOfOne) {
  WidgetTester tester;
  auto fonts = registryOf(tester);
  const std::string line = "Fire door inspection: hinges, closers, seals and signage";
  tester.pumpWidget(make<Align>({Alignment::topLeft(), text(line)}));
  const Rect atOne = tester.getRect(find::byText(line));
  const uint64_t generation = fonts->generation();
  auto path = std::filesystem::temp_directory_path() / ("vintrel_density_text_" + std::to_string(::getpid()) + ".png");
  ASSERT_TRUE(tester.screenshot(path.string()));
  std::filesystem::remove(path);
  // The faces were baked again for the picture, and the text measured again for them, to the same size.
  EXPECT_EQ(fonts->density(), 2.f);
  EXPECT_NE(fonts->generation(), generation);
  const Rect atTwo = tester.getRect(find::byText(line));
  EXPECT_EQ(atTwo.width, atOne.width);
  EXPECT_EQ(atTwo.height, atOne.height);
}

}  // namespace
