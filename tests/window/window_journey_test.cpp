// A person's journey through the real window: what they type and click must all arrive.
#include <X11/keysym.h>
#include <png.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/window/window_fixture.h"

namespace window_testing {

using nlohmann::literals::operator""_json_pointer;

class Journey : public WindowTest {
 protected:
  static constexpr Point kSignaturePad{195, 418}, kSignatureDone{195, 610};
  // The buttons of the discard question, in the middle of the window.
  static constexpr Point kDiscardCancel{192, 456}, kDiscardDiscard{287, 456};

  // Answers the fire door inspection's required questions; the door's location is typed with twelve extra
  // characters, taken back with twelve Backspaces sent as fast as a script sends them.
  void answerTheFireDoorInspection() {
    openForm(kFireDoorInspection);
    if (HasFatalFailure()) return;
    click(195, 201);  // the site
    waitForStillPicture();
    click(115, 317);  // Harbourview Apartments
    waitForStillPicture();
    click(195, 309);  // the inspection date: today
    waitForStillPicture();
    click(315, 630);  // OK
    waitForStillPicture();
    // The owner's full name, then Tab past the owner, the address's Select Address button and its fields to the
    // door's location.
    click(195, 407);
    for (int i = 0; i < 10; ++i) pressKey(XK_Tab);
    typeText("Level 3 east stair" + std::string(12, 'X'));
    for (int i = 0; i < 12; ++i) pressKey(XK_BackSpace, kFast);
    pressKey(XK_Tab);
    typeText("4");
    pressKey(XK_Return);
    waitForStillPicture();
    screenshot("typed");
    wheelAndSettle(8);
    click(195, 561);  // the fire resistance level
    waitForStillPicture();
    click(113, 669);  // FRL -/60/30
    waitForStillPicture();
    wheelAndSettle(12);  // to the end of the form
    click(195, 641);     // the overall result
    waitForStillPicture();
    click(88, 719);  // Pass
    waitForStillPicture();
    screenshot("answered");
  }
  // The pad's 12% black over the white sheet.
  static constexpr uint32_t kPadFill = 0xE0E0E0;
  void openTheSignatureSheet() {
    click(195, 810);  // DONE
    ASSERT_TRUE(
        waitUntil([&] { return windowPixels().count(kPadFill, 40, 330, 310, 180) > 40000; }, "the signature pad"));
    waitForStillPicture();
  }
  // Signed in, the fire door inspection answered and its signature sheet open.
  void reachTheSignatureSheet() {
    signIn();
    if (HasFatalFailure()) return;
    answerTheFireDoorInspection();
    if (HasFatalFailure()) return;
    openTheSignatureSheet();
  }
  void signOnThePad() {
    std::vector<std::pair<int, int>> line;
    for (int i = 0; i <= 20; ++i) line.emplace_back(80 + i * 11, 380 + (i % 5) * 12);
    stroke(line);
  }
};

TEST_F(Journey, SignInByTypingWithTabBetweenTheFields) {
  signIn();
  screenshot("forms-list");
  EXPECT_EQ(requestsTo("/users/login").size(), 1u);
}

TEST_F(Journey, ANumberTooLongForTheNumberFieldLeavesTheWindowAnswering) {
  signIn();
  ASSERT_FALSE(HasFatalFailure());
  openForm(kAnnualSiteSurvey);
  ASSERT_FALSE(HasFatalFailure());
  // The first field of the owner's details, then Tab through them and the address (its Select Address button
  // and its fields) to the number of levels.
  click(195, 672);
  for (int i = 0; i < 10; ++i) pressKey(XK_Tab);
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
  // The kept number makes the form half-filled, so the back arrow asked first; a close of the window while
  // it asks leaves the choice to the question, whose Discard ends the app.
  closeWindow();
  if (waitForExit(3s) == -1) {
    screenshot("close-asks");
    click(kDiscardDiscard.x, kDiscardDiscard.y);
    EXPECT_EQ(waitForExit(), 0) << "Discard did not end the app\n" << appOutput();
  }
}

TEST_F(Journey, AFinishedFormWithFastBackspacesAndASignatureReachesTheServer) {
  reachTheSignatureSheet();
  ASSERT_FALSE(HasFatalFailure());
  signOnThePad();
  waitForStillPicture();
  screenshot("signed");
  click(kSignatureDone.x, kSignatureDone.y);
  ASSERT_TRUE(waitUntil([&] { return !server->submissions().empty(); }, "the submission")) << appOutput();
  const auto submission = server->submissions()[0];
  const auto answers = submission.payload.value("answers", nlohmann::ordered_json::object());
  EXPECT_EQ(submission.payload.value("form_id", ""), "fire_door_inspection");
  // Each of the twelve fast Backspaces took one character.
  EXPECT_EQ(answers.value("/fd_door_location/value"_json_pointer, ""), "Level 3 east stair") << answers.dump(2);
  EXPECT_EQ(answers.value("/fd_door_count/value"_json_pointer, 0), 4);
  // The stroke is in the signature that was sent.
  ASSERT_TRUE(waitUntil([&] { return !server->uploads().empty(); }, "the signature's upload"));
  const auto upload = server->uploads()[0];
  EXPECT_EQ(upload.questionId, "fd_sign");
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, upload.path.c_str())) << upload.path;
  image.format = PNG_FORMAT_RGBA;
  std::vector<png_byte> rgba(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr));
  size_t inked = 0;
  for (size_t i = 3; i < rgba.size(); i += 4) inked += rgba[i] > 128 ? 1 : 0;
  EXPECT_GT(inked, 500u) << "the signature holds no stroke";
  EXPECT_EQ(appOutput().find("Unhandled exception"), std::string::npos) << appOutput();
}

// The stroke shows on the pad while it is drawn (the journey above finds it in the signature sent).
TEST_F(Journey, AStrokeOnTheSignaturePadShowsOnThePad) {
  reachTheSignatureSheet();
  ASSERT_FALSE(HasFatalFailure());
  Pixels before = waitForStillPicture();
  signOnThePad();
  Pixels after = waitForStillPicture();
  screenshot("signed");
  // The pad's box, inside its border.
  EXPECT_GT(after.differingIn(before, 40, 326, 310, 184), 500) << "the stroke left the pad's pixels as they were";
}

// The back arrow on a half-filled form asks before anything is lost, and Cancel keeps every answer:
// the form looks as it did, and the submission made afterwards carries all of them.
TEST_F(Journey, TheBackArrowOnAHalfFilledFormAsksAndCancelKeepsEveryAnswer) {
  signIn();
  ASSERT_FALSE(HasFatalFailure());
  answerTheFireDoorInspection();
  ASSERT_FALSE(HasFatalFailure());
  const Pixels answered = waitForStillPicture();
  ASSERT_GT(answered.count(kAppBarBlue, 0, 0, kWidth, kAppBarBottom), kWidth * 40) << "the form's app bar";

  click(kBackArrow.x, kBackArrow.y);
  ASSERT_TRUE(waitUntil([&] { return windowPixels().count(kAppBarBlue, 0, 0, kWidth, kAppBarBottom) < 100; },
                        "the discard question's barrier"));
  const Pixels asking = waitForStillPicture();
  screenshot("discard-question");
  // The question's white box stands in the middle of the dimmed window; the form is still beneath it.
  EXPECT_GT(asking.count(0xFFFFFF, 60, 360, 270, 60), 8000) << "no dialog box";
  EXPECT_TRUE(requestsTo("/submit").empty());

  click(kDiscardCancel.x, kDiscardCancel.y);
  ASSERT_TRUE(waitUntil([&] { return windowPixels().count(kAppBarBlue, 0, 0, kWidth, kAppBarBottom) > kWidth * 40; },
                        "the form again after Cancel"));
  const Pixels after = waitForStillPicture();
  screenshot("after-cancel");
  EXPECT_LT(after.differingIn(answered, 0, 0, kWidth, kHeight), 50) << "Cancel changed what the form shows";

  // Every answer is still held: the form is finished and sent with them.
  openTheSignatureSheet();
  ASSERT_FALSE(HasFatalFailure());
  signOnThePad();
  waitForStillPicture();
  click(kSignatureDone.x, kSignatureDone.y);
  ASSERT_TRUE(waitUntil([&] { return !server->submissions().empty(); }, "the submission")) << appOutput();
  const auto answers = server->submissions()[0].payload.value("answers", nlohmann::ordered_json::object());
  EXPECT_EQ(answers.value("/fd_door_location/value"_json_pointer, ""), "Level 3 east stair") << answers.dump(2);
  EXPECT_EQ(answers.value("/fd_door_count/value"_json_pointer, 0), 4);
  for (const char* id : {"fd_site", "fd_inspection_date", "fd_frl", "fd_result"})
    EXPECT_TRUE(answers.contains(id)) << id << " lost by the question: " << answers.dump(2);
  EXPECT_EQ(appOutput().find("Unhandled exception"), std::string::npos) << appOutput();
}

}  // namespace window_testing
