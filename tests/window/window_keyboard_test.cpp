// The keyboard alone in the real window: sign-in, and a whole form reached, answered and signed with Tab,
// Space and Return (and the text its fields need).
#include <X11/keysym.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "tests/window/window_fixture.h"

namespace window_testing {

using nlohmann::literals::operator""_json_pointer;

class Keyboard : public WindowTest {
 protected:
  static constexpr int kTabsToFirstForm = 2;
  // The focus ring's inner colour.
  static constexpr uint32_t kRingBlue = 0x1565C0;
  struct Box {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  };
  // The box the focus ring covers in the window, or nothing when no control shows one.
  std::optional<Box> ring() {
    Pixels p = waitForStillPicture();
    std::optional<Box> box;
    for (int y = 0; y < p.height; ++y)
      for (int x = 0; x < p.width; ++x) {
        if (p.at(x, y) != kRingBlue) continue;
        if (!box) box = Box{x, y, x, y};
        box->x0 = std::min(box->x0, x);
        box->y0 = std::min(box->y0, y);
        box->x1 = std::max(box->x1, x);
        box->y1 = std::max(box->y1, y);
      }
    return box;
  }
  void tabs(int n) {
    for (int i = 0; i < n; ++i) pressKey(XK_Tab);
  }
};

TEST_F(Keyboard, SignInByKeyboardAlone) {
  // One click on the e-mail field; from then on only keys: a wrong text, Ctrl+A over it, the right e-mail in
  // its place, Tab to the password, Return.
  click(kEmailField.x, kEmailField.y);
  typeText("someone.else@example");
  pressKey(XK_a, kHuman, {XK_Control_L});
  typeText(user.email);
  pressKey(XK_Tab);
  typeText(user.password);
  pressKey(XK_Return);
  waitUntilSignedIn();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(requestsTo("/users/login").size(), 1u);
}

// Space pressed twice on the focused Login in one frame: the first press shows the sign-in under way before
// the second is handled, so one sign-in reaches the server.
TEST_F(Keyboard, TwoPressesOfLoginInOneFrameSignInOnce) {
  click(kEmailField.x, kEmailField.y);
  typeText(user.email);
  pressKey(XK_Tab);
  typeText(user.password);
  pressKey(XK_Tab);
  ASSERT_TRUE(ring()) << "Tab did not reach the Login button";
  pressKeysAtOnce({XK_space, XK_space});
  waitUntilSignedIn();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(requestsTo("/users/login").size(), 1u);
}

// The fire door inspection, from the forms list to the submission, with the keyboard alone: Tab to each
// control, Space to press it, the arrow keys in the choice sheets, Return in the date picker, the text its
// fields need, and on the signature sheet a press of Space on the pad (the dot a tap leaves) and on Done.
TEST_F(Keyboard, AFormFinishedWithTabSpaceAndReturnReachesTheServer) {
  signIn();
  ASSERT_FALSE(HasFatalFailure());
  // The forms list: the menu button, then the forms, the fire door inspection first.
  tabs(kTabsToFirstForm);
  ASSERT_TRUE(ring()) << "no focus ring on the forms list";
  pressKey(XK_space);
  waitForTheForm();
  ASSERT_FALSE(HasFatalFailure());
  // A choice sheet: the arrow keys reach its first choice, Space picks it, and the focus is back on the
  // question that opened it.
  auto chooseFirst = [&](const std::string& what) {
    pressKey(XK_space);
    waitForStillPicture();
    screenshot(what + "-sheet");
    pressKey(XK_Down);
    waitForStillPicture();
    screenshot(what + "-sheet-choice");
    pressKey(XK_space);
    EXPECT_TRUE(ring()) << "the focus did not go back to " << what;
  };
  tabs(2);  // past the back arrow to the site
  chooseFirst("site");
  tabs(1);  // the inspection date: the picker opens on today, which Return takes
  pressKey(XK_space);
  waitForStillPicture();
  screenshot("date-picker");
  pressKey(XK_Return);
  EXPECT_TRUE(ring()) << "the focus did not go back to the date";
  // The owner's three fields, the address's Select Address button and its six fields, then the door.
  tabs(11);
  typeText("Level 2 north stair");
  tabs(1);
  typeText("1");
  tabs(1);  // the fire resistance level
  chooseFirst("frl");
  tabs(1);  // Yes, the door closes and latches
  pressKey(XK_space);
  // No, the hardware, Add Photo and the overall result.
  tabs(4);
  chooseFirst("result");
  // The defects' Add button, then DONE.
  tabs(2);
  auto done = ring();
  if (!done) FAIL() << "no focus ring on DONE";
  EXPECT_GT(done->y0, kHeight - 120) << "the ring is not on the DONE button at the bottom";
  screenshot("focus-ring");
  pressKey(XK_space);
  ASSERT_TRUE(
      waitUntil([&] { return windowPixels().count(0xE0E0E0, 40, 330, 310, 180) > 40000; }, "the signature pad"));
  waitForStillPicture();
  tabs(1);  // the pad: Space leaves a dot in its middle
  pressKey(XK_space);
  tabs(2);  // Cancel, then Done
  screenshot("signature-done");
  pressKey(XK_space);
  ASSERT_TRUE(waitUntil([&] { return !server->submissions().empty(); }, "the submission", 60s)) << appOutput();
  const auto submission = server->submissions()[0];
  const auto answers = submission.payload.value("answers", nlohmann::ordered_json::object());
  EXPECT_EQ(submission.payload.value("form_id", ""), "fire_door_inspection");
  EXPECT_EQ(answers.value("/fd_door_location/value"_json_pointer, ""), "Level 2 north stair") << answers.dump(2);
  EXPECT_EQ(answers.value("/fd_door_count/value"_json_pointer, 0), 1);
  ASSERT_TRUE(waitUntil([&] { return !server->uploads().empty(); }, "the signature's upload", 60s));
  EXPECT_EQ(server->uploads()[0].questionId, "fd_sign");
  EXPECT_EQ(appOutput().find("Unhandled exception"), std::string::npos) << appOutput();
}

}  // namespace window_testing
