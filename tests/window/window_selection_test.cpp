// Selecting with the mouse in the real window, with real X input: a triple click, a double click, a Shift+click
// and a drag in the sign-in's e-mail field, each followed by typing over what it selected. What reaches the
// server shows whether each selection was exactly what it had to be; the pictures show the selections.
#include <X11/keysym.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>

#include "tests/window/window_fixture.h"

namespace window_testing {

class Selecting : public WindowTest {
 protected:
  static constexpr auto kSteady = 20ms;
  // Clicks of one run, as quick as a person's double click.
  static constexpr auto kQuick = 30ms;
  // Longer than the window system's double-click time: the next click starts a run of its own.
  static constexpr auto kApart = 700ms;
  // The e-mail field's line of text, in window pixels.
  static constexpr int kFieldLeft = 78, kFieldRight = kWidth - 78;
  static constexpr int kLineTop = kEmailField.y - 9, kLineBottom = kEmailField.y + 9;

  static int brightness(uint32_t c) { return int((c >> 16) & 0xFF) + int((c >> 8) & 0xFF) + int(c & 0xFF); }
  // The left and right edges of what is drawn on the field's line (its text and cursor) in a colour far from
  // the screen's background beside the field.
  static std::pair<int, int> inkOf(const Pixels& p) {
    const int background = brightness(p.at(kFieldLeft - 20, kEmailField.y));
    int left = kFieldRight, right = kFieldLeft;
    for (int y = kLineTop; y < kLineBottom; ++y)
      for (int x = kFieldLeft; x < kFieldRight; ++x)
        if (std::abs(brightness(p.at(x, y)) - background) > 3 * 0x60) {
          left = std::min(left, x);
          right = std::max(right, x);
        }
    return {left, right};
  }
  // How many pixels of the field's line show the selection's blue.
  static int selectionPixels(const Pixels& p) {
    int n = 0;
    for (int y = kLineTop; y < kLineBottom; ++y)
      for (int x = kFieldLeft; x < kFieldRight; ++x) {
        const uint32_t c = p.at(x, y);
        const int r = int((c >> 16) & 0xFF), b = int(c & 0xFF);
        if (b > r + 40) ++n;
      }
    return n;
  }
  void clicks(int x, int count) {
    for (int i = 0; i < count; ++i) click(x, kEmailField.y, kQuick);
  }
  // Waits for the picture to rest, keeps it (named) and answers it.
  Pixels shown(const std::string& name) {
    Pixels p = waitForStillPicture();
    screenshot(name);
    return p;
  }
};

TEST_F(Selecting, TheMouseSelectsByTripleAndDoubleClickShiftClickAndDragAndTypingReplacesTheSelection) {
  const size_t at = user.email.find('@');
  ASSERT_NE(at, std::string::npos);
  const std::string local = user.email.substr(0, at), domain = user.email.substr(at);

  click(kEmailField.x, kEmailField.y);
  typeText("zzz yyy", kSteady);
  waitForStillPicture();
  // A triple click selects all of it.
  clicks(kEmailField.x, 3);
  EXPECT_GT(selectionPixels(shown("selection-1-triple-click")), 200) << "no selection shows";
  typeText("wrong" + domain, kSteady);

  // A double click on the first word ("wrong", up to the "@") selects it.
  const int left = inkOf(shown("selection-2-typed")).first;
  std::this_thread::sleep_for(kApart);
  clicks(left + 4, 2);
  EXPECT_GT(selectionPixels(shown("selection-3-double-click")), 100) << "no selection shows";
  typeText(local, kSteady);

  // The cursor to the end by a click past the text; where it stands is where the e-mail ends.
  std::this_thread::sleep_for(kApart);
  click(kFieldRight - 10, kEmailField.y);
  const int emailEnd = inkOf(shown("selection-4-at-the-end")).second;
  // Shift+click from after what is typed next back to the end of the e-mail selects just that.
  typeText("xx", kSteady);
  waitForStillPicture();
  std::this_thread::sleep_for(kApart);
  click(emailEnd, kEmailField.y, kHuman, {XK_Shift_L});
  EXPECT_GT(selectionPixels(shown("selection-5-shift-click")), 100) << "no selection shows";
  pressKey(XK_BackSpace);

  // A drag from past the end back to the end of the e-mail selects what was typed after it.
  std::this_thread::sleep_for(kApart);
  click(kFieldRight - 10, kEmailField.y);
  typeText("zz", kSteady);
  waitForStillPicture();
  stroke({{kFieldRight - 10, kEmailField.y},
          {emailEnd + 20, kEmailField.y},
          {emailEnd + 8, kEmailField.y},
          {emailEnd, kEmailField.y}});
  EXPECT_GT(selectionPixels(shown("selection-6-drag")), 100) << "no selection shows";
  pressKey(XK_BackSpace);

  pressKey(XK_Tab);
  typeText(user.password, kSteady);
  pressKey(XK_Return);
  // The e-mail sent is the fixture user's exactly: each selection covered what it had to.
  waitUntilSignedIn();
}

}  // namespace window_testing
