#include <gtest/gtest.h>

#include "engine/testing/widget_tester.h"
#include "engine/ui/ui.h"

using namespace engine::ui;

namespace {

TEST(UiImage, AssetKeysCannotLeaveTheAssetFolder) {
  AssetBundle bundle("assets");
  EXPECT_THROW(bundle.pathOf("../secrets.txt"), std::invalid_argument);
  EXPECT_THROW(bundle.pathOf("/etc/passwd"), std::invalid_argument);
  EXPECT_NO_THROW(bundle.pathOf("images/logo.png"));
}

}  // namespace
