/*
 * Tests of the engine's text input widgets: form validation, input filtering, keyboard insets and
 * focus, text set from outside, read-only fields, the signature pad's PNG output and an offscreen
 * screenshot. Most tests pump a FormScreen into a WidgetTester, act on fields through finders by
 * key, type or text, then pump again before checking the result. FormScreen keeps its controllers,
 * form key and inset record outside the widget tree, so a test can read them between frames.
 */
#include <SDL_image.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "engine/testing/widget_tester.h"
#include "engine/ui/ui.h"

using namespace engine::ui;

namespace {

// Validator for the email field: any text without an '@', the empty string included, gets the
// error message, while "@" alone passes.
std::optional<std::string> needsAt(const std::string& s) {
  if (s.find('@') == std::string::npos) return "Invalid email input";
  return std::nullopt;
}

// Keys made up front: GCC 12 misreads the clean-up of a field's props when a key is built inline.
const ValueKey kEmailKey("enter-email-address");
// Tests find the count field with a fresh ValueKey("count"), so this key has to match by its value
// and not by identity.
const ValueKey kCountKey("count");

// Each test builds its own screen. The view's builder captures this, so the screen must outlive
// the tester's frames.
struct FormScreen {
  GlobalKey<FormState> formKey;
  std::shared_ptr<TextEditingController> email = TextEditingController::create();
  std::shared_ptr<TextEditingController> number = TextEditingController::create();
  // Stays -1 until the builder has run once. After that it holds the latest bottom inset in whole
  // points.
  std::shared_ptr<int> insetSeen = std::make_shared<int>(-1);

  ViewPtr view() {
    // The shared_ptr is copied into the lambda so every rebuild writes to the same int that the
    // test reads.
    auto inset = insetSeen;
    return make<MaterialApp>(
        {.home = make<Scaffold>(
             {.body = make<Builder>({[this, inset](BuildContext& c) {
                *inset = int(MediaQuery::of(c).viewInsets.bottom);
                return make<Form>(
                    {make<Column>({.children = {make<TextField>({.controller = email,
                                                                 .decoration = {.labelText = "Email Address"},
                                                                 .keyboardType = TextInputType::emailAddress,
                                                                 .validator = needsAt},
                                                                ValueKey("enter-email-address")),
                                                make<TextField>({.controller = number,
                                                                 .decoration = {.labelText = "Count"},
                                                                 .keyboardType = TextInputType::numberSignedDecimal,
                                                                 .allowPattern = "[0-9]"},
                                                                kCountKey),
                                                make<Container>({.height = 40.f, .color = Colors::black},
                                                                ValueKey("elsewhere"))}})},
                    formKey);
              }})})});
  }
};

// An empty email field fails validation. The field's own rect then grows to hold the error text,
// which sits below the field's earlier height, with one point of slack, and inside its new bottom.
TEST(UiInput, ValidatorTextShowsUnderItsField) {
  WidgetTester tester;
  FormScreen screen;
  tester.pumpWidget(screen.view());
  Rect before = tester.getRect(find::byKey(ValueKey("enter-email-address")));
  EXPECT_FALSE(screen.formKey.currentState()->validate());
  tester.pump();
  ASSERT_TRUE(tester.exists(find::byText("Invalid email input")));
  Rect error = tester.getRect(find::byText("Invalid email input"));
  Rect field = tester.getRect(find::byKey(ValueKey("enter-email-address")));
  EXPECT_GT(field.height, before.height);
  EXPECT_GE(error.y, field.y + before.height - 1);
  EXPECT_LE(error.bottom(), field.bottom());

  tester.enterText(find::byKey(ValueKey("enter-email-address")), "@");
  EXPECT_TRUE(screen.formKey.currentState()->validate());
  tester.pump();
  EXPECT_FALSE(tester.exists(find::byText("Invalid email input")));
}

TEST(UiInput, InputFilterDropsWhatDoesNotMatch) {
  WidgetTester tester;
  FormScreen screen;
  tester.pumpWidget(screen.view());
  // allowPattern "[0-9]" keeps only the characters that match, so "0a0-7." becomes "007".
  tester.enterText(find::byKey(ValueKey("count")), "0a0-7.");
  EXPECT_EQ(screen.number->text(), "007");
  // Entering "007x" keeps "007", and the cursor lands after the kept text at offset 3, not at 4.
  tester.enterText(find::byKey(ValueKey("count")), "007x");
  EXPECT_EQ(screen.number->text(), "007");
  EXPECT_EQ(screen.number->selection(), TextSelection::collapsed(3));
}

TEST(UiInput, KeyboardInsetShowsWhileAFieldHasFocus) {
  WidgetTester tester;
  FormScreen screen;
  tester.pumpWidget(screen.view());
  EXPECT_EQ(*screen.insetSeen, 0);
  tester.tap(find::byKey(ValueKey("enter-email-address")));
  tester.pump();
  EXPECT_TRUE(tester.keyboardVisible());
  EXPECT_EQ(*screen.insetSeen, 300);
  // The focus stays with the field across rebuilds of its screen.
  tester.root().setScreenSize({390, 800});
  tester.pump();
  EXPECT_TRUE(tester.state<TextFieldState>(find::byKey(ValueKey("enter-email-address"))).hasFocus());
  // Tapping a widget that is not a field takes the focus away, hides the keyboard and brings the
  // inset back to 0.
  tester.tap(find::byKey(ValueKey("elsewhere")));
  tester.pump();
  EXPECT_FALSE(tester.keyboardVisible());
  EXPECT_EQ(*screen.insetSeen, 0);
}

TEST(UiInput, TextSetFromOutsideReachesTheField) {
  WidgetTester tester;
  FormScreen screen;
  tester.pumpWidget(screen.view());
  // The field gets focus first, so the outside update must reach a focused field. The dump shows
  // both the text and the focus.
  tester.showKeyboard(find::byKey(ValueKey("enter-email-address")));
  screen.email->setText("set@outside");
  tester.pump();
  EXPECT_TRUE(tester.exists(find::byText("set@outside")));
  EXPECT_NE(tester.dumpTree().find("text \"set@outside\" focused"), std::string::npos);
}

// A read-only field still calls onTap exactly once per tap, but it must not raise the keyboard.
TEST(UiInput, ReadOnlyFieldReportsTapsWithoutTakingTheKeyboard) {
  WidgetTester tester;
  int taps = 0;
  tester.pumpWidget(make<MaterialApp>(
      {.home = make<TextField>({.decoration = {.labelText = "Date"}, .readOnly = true, .onTap = [&] { ++taps; }})}));
  tester.tap(find::byType<TextField>());
  tester.pump();
  EXPECT_EQ(taps, 1);
  EXPECT_FALSE(tester.keyboardVisible());
}

TEST(UiInput, SignaturePadWritesAPngOfItsStrokesAtItsSize) {
  WidgetTester tester;
  GlobalKey<SignatureState> pad;
  int signs = 0;
  tester.pumpWidget(make<Center>({make<SizedBox>(
      {300.f, 200.f, make<Signature>({.color = Colors::black, .strokeWidth = 5, .onSign = [&] { ++signs; }}, pad)})}));
  Rect r = tester.getRect(find::byType<Signature>());
  // The drag runs 260 points right from x 20 at mid-height y 100 of the 300 by 200 pad, so the
  // stroke crosses the point (150, 100) that is checked below.
  tester.dragFrom(r.topLeft() + Offset{20, 100}, {260, 0});
  tester.pump();
  EXPECT_GT(signs, 0);
  ASSERT_TRUE(pad.currentState()->hasPoints());

  auto image = pad.currentState()->getData();
  ASSERT_TRUE(image.hasValue());
  auto png = encodePng(tester.element(find::byType<Signature>()), image.get());
  ASSERT_TRUE(png.hasValue());
  const auto& bytes = png.get();
  ASSERT_GT(bytes.size(), 8u);
  // A PNG file starts with one byte and then the ASCII letters "PNG", so bytes 1 to 3 are
  // compared.
  EXPECT_EQ(std::string(bytes.begin() + 1, bytes.begin() + 4), "PNG");

  SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), int(bytes.size()));
  // Passing 1 makes SDL close rw itself, so no separate close call follows.
  SDL_Surface* decoded = IMG_Load_RW(rw, 1);
  ASSERT_NE(decoded, nullptr);
  // On little-endian hosts this format stores each pixel as the bytes R, G, B, A, which is the
  // order that alphaAt and px below rely on.
  SDL_Surface* rgba = SDL_ConvertSurfaceFormat(decoded, SDL_PIXELFORMAT_ABGR8888, 0);
  SDL_FreeSurface(decoded);
  EXPECT_EQ(rgba->w, 300);
  EXPECT_EQ(rgba->h, 200);
  // A row is pitch bytes wide and a pixel is 4 bytes, so alpha sits at offset 3 of pixel x in row
  // y.
  auto alphaAt = [&](int x, int y) { return static_cast<uint8_t*>(rgba->pixels)[y * rgba->pitch + x * 4 + 3]; };
  EXPECT_EQ(alphaAt(150, 100), 255);  // on the stroke
  EXPECT_EQ(alphaAt(150, 20), 0);     // away from it
  SDL_FreeSurface(rgba);

  pad.currentState()->clear();
  EXPECT_FALSE(pad.currentState()->hasPoints());
}

TEST(UiInput, OffscreenScreenshotIsAPhoneSizedPicture) {
  WidgetTester tester;
  auto controller = TextEditingController::create("inspector@example.com");
  tester.pumpWidget(make<MaterialApp>(
      {.home = make<Scaffold>(
           {.appBar = make<AppBar>({.title = text("My Forms")}),
            .body = make<Padding>(
                {EdgeInsets::all(24),
                 make<Column>(
                     {.children =
                          {make<TextField>({.controller = controller, .decoration = {.labelText = "Email Address"}}),
                           sizedBox({}, 24),
                           make<ElevatedButton>(
                               {[] {}, text("Login"),
                                ButtonStyle{.backgroundColor = Colors::black, .minWidth = 342, .minHeight = 48}})}})}),
            .floatingActionButton = make<FloatingActionButton>({[] {}, icon(IconData::refresh), Colors::black})})}));
  // A name of this process's own: test cases run in parallel processes.
  auto path =
      (std::filesystem::temp_directory_path() / ("vintrel_ui_screenshot_" + std::to_string(::getpid()) + ".png"))
          .string();
  // The file is removed right after loading, before any assertion can end the test and leave it
  // behind.
  ASSERT_TRUE(tester.screenshot(path));
  SDL_Surface* shot = IMG_Load(path.c_str());
  std::filesystem::remove(path);
  ASSERT_NE(shot, nullptr);
  SDL_Surface* rgba = SDL_ConvertSurfaceFormat(shot, SDL_PIXELFORMAT_ABGR8888, 0);
  SDL_FreeSurface(shot);
  // Drawn at two device pixels per point.
  EXPECT_EQ(rgba->w, 780);
  EXPECT_EQ(rgba->h, 1688);
  // Packs the first three bytes as 0xRRGGBB and drops alpha. For example, bytes 0x21, 0x96, 0xF3
  // give 0x2196F3.
  auto px = [&](int x, int y) {
    auto* p = static_cast<uint8_t*>(rgba->pixels) + y * rgba->pitch + x * 4;
    return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
  };
  EXPECT_EQ(px(400, 56), 0x2196F3u);    // the app bar in the theme's blue
  EXPECT_EQ(px(400, 1200), 0xFAFAFAu);  // the page background
  // Only every second pixel in each direction is sampled, so the count is about a quarter of the
  // black pixels on screen.
  int dark = 0;
  for (int y = 0; y < rgba->h; y += 2)
    for (int x = 0; x < rgba->w; x += 2)
      if (px(x, y) == 0) ++dark;
  EXPECT_GT(dark, 1000);  // the black button and the floating button are drawn
  SDL_FreeSurface(rgba);
}

}  // namespace
