#include <gtest/gtest.h>

#include "engine/testing/widget_tester.h"
#include "engine/ui/ui.h"

using namespace engine::ui;

namespace {

TEST(UiImage, AssetKeysCannotLeaveTheAssetFolder) {
  EXPECT_THROW(AssetBundle::pathOf("../secrets.txt"), std::invalid_argument);
  EXPECT_THROW(AssetBundle::pathOf("/etc/passwd"), std::invalid_argument);
  EXPECT_NO_THROW(AssetBundle::pathOf("images/logo.png"));
}

}  // namespace
