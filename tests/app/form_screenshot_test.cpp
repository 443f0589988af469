#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/form_fixture.h"

namespace {

namespace ui = engine::ui;

// The README's picture of the form screen: the fixture form that holds every kind of question, drawn by
// the renderer offscreen on a screen tall enough for all of its rows.
class FormScreenshotTest : public testing_support::FormScreenTest {
 protected:
  FormScreenshotTest() { screen = {390, 3400}; }
};

TEST_F(FormScreenshotTest, TheSurveyOfEveryKindIsDrawnIntoTheReadmePicture) {
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  openForm("annual_site_survey");
  const char* source = std::getenv("VINTREL_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  const auto path = std::filesystem::path(source) / "docs" / "form_page.png";
  std::filesystem::create_directories(path.parent_path());
  ASSERT_TRUE(tester->screenshot(path.string()));
  EXPECT_GT(std::filesystem::file_size(path), 10'000u);
  // Every row is on the picture.
  const auto last = forms().getSelectedForm()->questions().size() - 1;
  EXPECT_LE(tester->getRect(row(last)).bottom(), 3400.f);
}

}  // namespace
