// Runs the real Quorvane program in a window of its own X server (Xvfb) against the dev server, and drives
// it as a person would: synthetic pointer and key input through the XTest extension, checked through the
// window's pixels and the requests the dev server received.
#pragma once
#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/service_fixture.h"
#include "tools/dev_server/dev_server.h"

// Xlib's own name for its display, declared without its header.
using Display = struct _XDisplay;  // NOLINT(bugprone-reserved-identifier)

namespace window_testing {

using namespace std::chrono_literals;

// The window's pixels at one moment, as 0xRRGGBB.
struct Pixels {
  int width = 0, height = 0;
  std::vector<uint32_t> rgb;
  uint32_t at(int x, int y) const { return rgb[size_t(y) * size_t(width) + size_t(x)]; }
  // How many pixels of the box (in window pixels) have the colour.
  int count(uint32_t colour, int x, int y, int w, int h) const;
  // How many pixels of the box (in window pixels) differ from the same box of `other`.
  int differingIn(const Pixels& other, int x, int y, int w, int h) const;
  // Writes a PNG, for looking at what a failing step saw.
  bool writePng(const std::filesystem::path& path) const;
};

// Where things are on the 390 x 844 point window.
struct Point {
  int x, y;
};
inline constexpr Point kEmailField{195, 470}, kLoginButton{195, 614}, kBackArrow{26, 28};
// The forms list's cards.
inline constexpr Point kFireDoorInspection{150, 156}, kAnnualSiteSurvey{150, 340};
inline constexpr int kAppBarBottom = 56;
inline constexpr uint32_t kAppBarBlue = 0x2196F3;

// A process started by the fixture and ended with it.
struct Child {
  pid_t pid = -1;
  bool running() const;
  // SIGTERM, and SIGKILL when it has not ended within the grace period; the exit status or -1.
  int stop(std::chrono::milliseconds grace = 5s);
};

class WindowTest : public ::testing::Test {
 protected:
  // The app's window, in points (the window is drawn at one pixel per point on Xvfb).
  static constexpr int kWidth = 390, kHeight = 844;
  // Gaps between synthetic events: a person's pace, and a burst a script sends.
  static constexpr auto kHuman = 60ms;
  static constexpr auto kFast = 3ms;

  void SetUp() override;
  void TearDown() override;

  // Pointer. `modifiers` are keysyms held around the click (XK_Shift_L for a Shift+click).
  void click(int x, int y, std::chrono::milliseconds gap = kHuman, const std::vector<unsigned long>& modifiers = {});
  // Presses at `from`, moves through `points` (window points) and releases at the last.
  void stroke(std::vector<std::pair<int, int>> points, std::chrono::milliseconds gap = 15ms);
  void wheel(int x, int y, int notches);  // positive: down the page

  // Keyboard. `keysym` is an X keysym (XK_Tab, XK_BackSpace, ...) on a key of the layout, on any of its levels
  // (Shift, AltGr); modifiers are keysyms held around it.
  void pressKey(unsigned long keysym, std::chrono::milliseconds gap = kHuman,
                const std::vector<unsigned long>& modifiers = {});
  void typeText(const std::string& ascii, std::chrono::milliseconds gap = kHuman);
  // Types a character the layout lacks as xdotool does: binds its keysym to a spare key code, presses the key,
  // after half the gap takes the binding back, releases it and waits the other half.
  void typeUnmapped(unsigned long keysym, std::chrono::milliseconds gap);
  // Presses and releases each key in turn without a pause, sent to the server at once: the app receives them
  // together, in one frame.
  void pressKeysAtOnce(const std::vector<unsigned long>& keysyms);

  // Polls until `condition` holds or the deadline passes (by default the hang limit, which only ends a
  // hang); false (with what it waited for reported) then.
  bool waitUntil(const std::function<bool()>& condition, const std::string& what,
                 std::chrono::milliseconds timeout = testing_support::kHangLimit);
  // Waits until the app is idle: the window's pixels have not changed and the app has used no processor
  // time for `quiet`, so a slow machine's pause between two frames of work is not taken for the end.
  Pixels waitForStillPicture(std::chrono::milliseconds quiet = 400ms,
                             std::chrono::milliseconds timeout = testing_support::kHangLimit);
  Pixels windowPixels();
  // Saves the window's picture in VINTREL_WINDOW_SHOTS when that is set (a failure's picture: else in the
  // temp dir); its path, or empty.
  std::filesystem::path screenshot(const std::string& name);

  // Requests the dev server received on a path, oldest first.
  std::vector<devserver::LoggedRequest> requestsTo(const std::string& path) const;
  std::optional<devserver::LoggedRequest> waitForRequest(
      const std::string& path, size_t count = 1, std::chrono::milliseconds timeout = testing_support::kHangLimit);
  // The app's standard output and error so far.
  std::string appOutput() const;

  // Asks the window to close, as its close button does.
  void closeWindow();
  // Destroys the app's window from this X client, as `xdotool windowclose` does.
  void destroyWindowFromOutside();
  // Waits for the app to end; its exit status, or -1 when it did not end in time.
  int waitForExit(std::chrono::milliseconds timeout = testing_support::kHangLimit);

  // Signs in with the fixture's first user by typing, Tab between the fields, and waits for the forms list.
  void signIn();
  // Opens a form from the forms list and waits until it shows, at rest.
  void openForm(Point card);
  // Waits until a form's screen shows (its back arrow), at rest.
  void waitForTheForm();
  // Turns the wheel over the middle of the window and waits until the picture is at rest.
  void wheelAndSettle(int notches);
  // Waits until the sign-in reached the server with the fixture user's e-mail and password and the forms
  // list shows.
  void waitUntilSignedIn();

  testing_support::FixtureUser user = testing_support::fixtureUser();
  // Variables ("NAME=value") the app is started with beside the fixture's own; set before SetUp.
  std::vector<std::string> appEnvironment;
  // The keyboard layout of the X server (setxkbmap's names, for example "fr"), set before the app starts;
  // empty keeps the server's own (us). Set before SetUp.
  std::string keyboardLayout;
  std::unique_ptr<devserver::DevServer> server;

 private:
  void startXvfb();
  void startApp();
  void findWindow();
  bool windowIsShown();
  void ensureWindow();
  void sync();
  void toWindow(int x, int y);

  testing_support::TempDir home_, data_, output_;
  Child xvfb_, app_;
  std::string displayName_;
  Display* display_ = nullptr;
  unsigned long window_ = 0;
};

}  // namespace window_testing
