// A person's journey through the real window: what they type and click must all arrive.
#include <X11/keysym.h>

#include "tests/window/window_fixture.h"

namespace window_testing {

class Journey : public WindowTest {};

TEST_F(Journey, SignInByTypingWithTabBetweenTheFields) {
  signIn();
  screenshot("forms-list");
  EXPECT_EQ(requestsTo("/users/login").size(), 1u);
}

TEST_F(Journey, ANumberTooLongForTheNumberFieldLeavesTheWindowAnswering) {
  signIn();
  ASSERT_FALSE(HasFatalFailure());
  click(150, 340);  // Annual Site Survey
  ASSERT_TRUE(
      waitUntil([&] { return windowPixels().count(0x000000, 0, 0, 60, kAppBarBottom) > 20; }, "the form's back arrow"));
  waitForStillPicture();
  // The first field of the owner's details, then Tab through them and the address to the number of levels.
  click(195, 672);
  for (int i = 0; i < 9; ++i) pressKey(XK_Tab);
  waitForStillPicture();
  screenshot("levels-focused");
  typeText(std::string(32, '9'), kFast);
  pressKey(XK_Return);
  Pixels before = waitForStillPicture();
  screenshot("levels-entered");
  // The window still answers: the back arrow leaves the form (or asks first).
  click(kBackArrow.x, kBackArrow.y);
  ASSERT_TRUE(waitUntil([&] { return windowPixels().differingIn(before, 0, 0, kWidth, kHeight) > 2000; },
                        "the back arrow to change the screen"));
  screenshot("after-back");
  // And its close button ends it.
  closeWindow();
  EXPECT_EQ(waitForExit(), 0) << "the close button did not end the app\n" << appOutput();
}

}  // namespace window_testing
