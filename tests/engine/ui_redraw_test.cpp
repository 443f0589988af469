/*
 * Checks that the renderer's ways of redrawing give the same pixels as the toolkit's stock backend
 * drawing the whole frame, at densities 1 and 2. A Scene describes a small form screen; build
 * turns it into a view tree, and stockPicture draws that tree from scratch with Redraw::stock into
 * an offscreen renderer. The tests then draw frames with Redraw::whole or Redraw::changed, compare
 * the read-back pictures with the stock one, and report any mismatch through difference.
 * lastRedrawn gives the pixel box the last drawFrame painted, so the tests can check how much of
 * the frame was drawn again. The tester must have pumped a widget before a renderer is made on its
 * root.
 */
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/render/renderer.h"
#include "engine/testing/widget_tester.h"
#include "engine/ui/ui.h"
#include "tests/support/frame_picture.h"

using namespace engine::ui;
namespace render = engine::render;
using Redraw = render::Renderer::Redraw;

namespace {

// In points; a frame is this size times the density in pixels, so 400 by 480 at density 2.
constexpr Size kScreen{200, 240};

using Picture = testing_support::FramePicture;

// The frame last drawn, read back.
Picture picture(render::Renderer& renderer) { return testing_support::readFrame(renderer); }

// Where two pictures differ, for a failure's message: how many pixels, and the first.
std::string difference(const Picture& a, const Picture& b) {
  // Each entry of rgb is one pixel packed as 0xRRGGBB, row by row, so index i lies at (i % width,
  // i / width).
  if (a.width != b.width || a.height != b.height) return "sizes differ";
  size_t count = 0, first = 0;
  int most = 0;
  for (size_t i = 0; i < a.rgb.size(); ++i) {
    if (a.rgb[i] == b.rgb[i]) continue;
    // Only the first differing pixel is kept for the message; every later one just adds to the
    // count.
    if (count++ == 0) first = i;
    // The largest gap in any one channel: 0x102030 against 0x102533 gives 5, from the green
    // channel.
    for (int shift : {0, 8, 16})
      most = std::max(most, std::abs(int((a.rgb[i] >> shift) & 0xFF) - int((b.rgb[i] >> shift) & 0xFF)));
  }
  if (!count) return "none";
  char colours[40];
  std::snprintf(colours, sizeof colours, "%06x against %06x", a.rgb[first], b.rgb[first]);
  return std::to_string(count) + " pixels, at most " + std::to_string(most) + " apart, first at (" +
         std::to_string(first % size_t(a.width)) + ", " + std::to_string(first / size_t(a.width)) + "): " + colours;
}

// What the form screens are made of: text, an answer box with a rounded border, a translucent band, a card with
// a rounded corner and a shadow, a divider. The cases change one of the fields.
struct Scene {
  // The defaults are the scene before each change; each Change sets a single field.
  std::string label = "Yes";
  Color boxColour = Colors::white;
  // Added to the answer box's left padding; a fractional value moves the box off whole points.
  float shift = 0;
  std::string title = "Survey of the building";
  std::string band = "2";
};

ViewPtr build(const Scene& s) {
  BoxDecoration answer{
      .color = s.boxColour, .border = BorderSide{Colors::black, 2}, .borderRadius = BorderRadius::circular(4)};
  BoxDecoration card{.color = Colors::white,
                     .borderRadius = BorderRadius::circular(8),
                     .boxShadow = {BoxShadow{Color(0x42000000), {0, 2}, 6, 0}}};
  return make<Container>(
      {.color = Color(0xFFF4F4F4),
       .child = make<Column>(
           {.children = {make<Padding>({EdgeInsets::all(8), text(s.title, TextStyle{.fontSize = 17.f})}),
                         make<Padding>({EdgeInsets::only(12 + s.shift, 4, 0, 0),
                                        make<Container>({.width = 120.f,
                                                         .height = 48.f,
                                                         .decoration = answer,
                                                         .alignment = Alignment::center(),
                                                         .child = text(s.label)})}),
                         make<Divider>({}),
                         make<Container>({.width = 180.f,
                                          .height = 14.f,
                                          .color = Color(0x803366CC),
                                          .alignment = Alignment::center(),
                                          .child = text(s.band, TextStyle{.fontSize = 9.f})}),
                         make<Padding>({EdgeInsets::all(10), make<Container>({.width = 150.f,
                                                                              .height = 50.f,
                                                                              .padding = EdgeInsets::all(6),
                                                                              .decoration = card,
                                                                              .child = text("A card's text")})}),
                         text("Notes stay as they were")},
            .crossAxisAlignment = CrossAxisAlignment::start})});
}

// The picture of a scene drawn from scratch, whole, by the toolkit's stock backend.
Picture stockPicture(WidgetTester& tester, float density, const Scene& s) {
  // A new renderer on a freshly pumped tree draws everything from scratch, so no earlier frame can
  // leak into the reference picture.
  tester.pumpWidget(build(s));
  render::Renderer renderer(tester.root(), {kScreen, "test", density, "offscreen"});
  renderer.setRedraw(Redraw::stock);
  renderer.drawFrame();
  return picture(renderer);
}

// The parameter is the density.
class RedrawTest : public ::testing::TestWithParam<float> {
 protected:
};

TEST_P(RedrawTest, AWholeFrameWithPlainColourFilledHasTheStockBackendsPixels) {
  WidgetTester tester(kScreen);
  const Picture stock = stockPicture(tester, GetParam(), {});
  render::Renderer renderer(tester.root(), {kScreen, "test", GetParam(), "offscreen"});
  renderer.setRedraw(Redraw::whole);
  renderer.drawFrame();
  const Picture whole = picture(renderer);
  ASSERT_EQ(whole.width, int(kScreen.width * GetParam()));
  EXPECT_TRUE(whole == stock) << difference(whole, stock);
  // Whole redraw paints every pixel, so the redrawn box covers the entire frame.
  EXPECT_EQ(renderer.lastRedrawn().area(), long(whole.width) * whole.height);
}

// Each case changes one thing between two frames; the frame drawn over the last one's pixels must equal the new
// scene drawn from scratch, and only a part of the frame around the change was drawn again.
struct Change {
  const char* name;
  Scene after;
};

TEST_P(RedrawTest, AFrameRedrawnWhereItChangedEqualsTheSameStateDrawnWhole) {
  const std::vector<Change> changes = {
      {"label", {.label = "No"}},
      {"colour", {.boxColour = Colors::black}},
      {"moved", {.shift = 3.5f}},
      {"title", {.title = "Survey of the barn"}},
      // Text on a translucent band: the part drawn again cuts through the band.
      {"band", {.band = "3"}},
  };
  for (const auto& change : changes) {
    SCOPED_TRACE(change.name);
    WidgetTester tester(kScreen);
    // The reference is drawn first, and then the same tester goes back to the default scene, so
    // the renderer below starts from the scene before the change.
    const Picture expected = stockPicture(tester, GetParam(), change.after);
    tester.pumpWidget(build({}));
    render::Renderer renderer(tester.root(), {kScreen, "test", GetParam(), "offscreen"});
    // Redrawing only what changed is the renderer's default way.
    ASSERT_EQ(renderer.redraw(), Redraw::changed);
    renderer.drawFrame();
    // A new renderer's first frame has nothing to draw over, so it is drawn whole; the next check
    // confirms that.
    const long frame = renderer.lastRedrawn().area();
    EXPECT_EQ(frame, long(kScreen.width * GetParam()) * long(kScreen.height * GetParam()));

    tester.pumpWidget(build(change.after));
    renderer.drawFrame();
    const Picture redrawn = picture(renderer);
    EXPECT_TRUE(redrawn == expected) << difference(redrawn, expected);
    const render::PixelBox drawn = renderer.lastRedrawn();
    EXPECT_GT(drawn.area(), 0);
    // A change to one element must repaint less than half of the frame; the box's corners go into
    // the message.
    EXPECT_LT(drawn.area(), frame / 2) << drawn.x0 << "," << drawn.y0 << " " << drawn.x1 << "," << drawn.y1;

    // Nothing changed: nothing is drawn, and the picture stays.
    renderer.drawFrame();
    // With no change since the last frame, the box is empty and the earlier pixels are left as
    // they are.
    EXPECT_TRUE(renderer.lastRedrawn().empty());
    const Picture again = picture(renderer);
    EXPECT_TRUE(again == expected) << difference(again, expected);
  }
}

TEST_P(RedrawTest, ChoosingAnotherWayToRedrawDrawsTheNextFrameWhole) {
  WidgetTester tester(kScreen);
  tester.pumpWidget(build({}));
  render::Renderer renderer(tester.root(), {kScreen, "test", GetParam(), "offscreen"});
  renderer.drawFrame();
  const long frame = renderer.lastRedrawn().area();
  // Confirms that an unchanged tree repaints nothing before the way is switched.
  renderer.drawFrame();
  EXPECT_TRUE(renderer.lastRedrawn().empty());
  for (Redraw way : {Redraw::whole, Redraw::changed}) {
    // Any call to setRedraw, even one back to `changed`, makes the next frame whole.
    renderer.setRedraw(way);
    renderer.drawFrame();
    EXPECT_EQ(renderer.lastRedrawn().area(), frame);
  }
}

// Every test runs at density 1 and 2, so partial boxes are also checked where a point spans two
// pixels.
INSTANTIATE_TEST_SUITE_P(Density, RedrawTest, ::testing::Values(1.f, 2.f));

}  // namespace
