#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/form_fixture.h"

namespace {

namespace ui = engine::ui;

// The form screen with the fixture form that holds every kind of question, drawn by the renderer
// offscreen on a screen tall enough for all of its rows. scripts/screenshots sets
// VINTREL_SCREENSHOT_DIR to keep the picture for the README; otherwise it goes to the test's folder.
class FormScreenshotTest : public testing_support::FormScreenTest {
 protected:
  FormScreenshotTest() { screen = {390, 3400}; }
};

TEST_F(FormScreenshotTest, TheSurveyOfEveryKindIsDrawnIntoTheReadmePicture) {
  openForm("annual_site_survey");
  const char* keep = std::getenv("VINTREL_SCREENSHOT_DIR");
  const auto path = (keep ? std::filesystem::path(keep) : dataDir()) / "form-page.png";
  std::filesystem::create_directories(path.parent_path());
  ASSERT_TRUE(tester->screenshot(path.string()));
  EXPECT_GT(std::filesystem::file_size(path), 10'000u);
  // Every row is on the picture.
  const auto last = forms().getSelectedForm()->questions().size() - 1;
  EXPECT_LE(tester->getRect(row(last)).bottom(), 3400.f);
}

}  // namespace
