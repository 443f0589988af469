#include <gtest/gtest.h>

#include "engine/testing/widget_tester.h"
#include "engine/ui/ui.h"

using namespace engine::ui;

namespace {

const ValueKey kLowKey("low-field");
const ValueKey kHighKey("high-field");

// A tall scrolling screen with one field near its top and one near its bottom.
ViewPtr tallScreen() {
  auto field = [](const ValueKey& key) { return make<TextField>({.decoration = {.labelText = "Field"}}, key); };
  return make<MaterialApp>(
      {.home = make<Scaffold>(
           {.body = make<SingleChildScrollView>(
                {make<Column>({.children = {sizedBox(std::nullopt, 40), field(kHighKey), sizedBox(std::nullopt, 640),
                                            field(kLowKey), sizedBox(std::nullopt, 400)}})})})});
}

TEST(KeyboardRevealTest, AFocusedFieldIsScrolledAboveTheKeyboardAndAVisibleOneStays) {
  WidgetTester tester;
  tester.pumpWidget(tallScreen());
  const float keyboardTop = 844 - tester.root().mediaQuery().viewInsets.bottom;
  Rect before = tester.getRect(find::byKey(kLowKey));
  ASSERT_LT(before.bottom(), 844.f);
  ASSERT_GT(before.bottom(), 844.f - 300);  // it would end under the keyboard

  tester.showKeyboard(find::byKey(kLowKey));
  tester.pump();
  ASSERT_TRUE(tester.keyboardVisible());
  float keyboardTopNow = 844 - tester.root().mediaQuery().viewInsets.bottom;
  EXPECT_LT(keyboardTopNow, keyboardTop);
  Rect shown = tester.getRect(find::byKey(kLowKey));
  EXPECT_LE(shown.bottom(), keyboardTopNow);
  EXPECT_GE(shown.y, 0.f);

  // A field already in view does not move when it takes the focus.
  tester.hideKeyboard();
  tester.pump();
  tester.drag(find::byType<SingleChildScrollView>(), {0, 2000});  // back to the top
  tester.pump();
  Rect high = tester.getRect(find::byKey(kHighKey));
  tester.showKeyboard(find::byKey(kHighKey));
  tester.pump();
  EXPECT_EQ(tester.getRect(find::byKey(kHighKey)).y, high.y);
}

}  // namespace
