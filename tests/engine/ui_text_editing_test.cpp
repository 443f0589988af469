// The text a field holds and the offsets it sets: always UTF-8, always on character boundaries, whatever sets
// them (the keys, the mouse, a click whose text changes before its release, code outside the field).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine/testing/widget_tester.h"
#include "engine/ui/ui.h"

using namespace engine::ui;

namespace {

// Keys for the screens' two fields; the second one is used by FieldScreen.
const ValueKey kFieldKey("field");
const ValueKey kOtherKey("other");

// An offset is on a boundary when the byte there is not a continuation byte (10xxxxxx) or lies at
// or past the end: in "\xC3\xA9", offset 1 is not a boundary.
bool onBoundary(const std::string& text, size_t offset) {
  return offset >= text.size() || (static_cast<unsigned char>(text[offset]) & 0xC0) != 0x80;
}

// What storing the text as a JSON answer asks of it.
bool storable(const std::string& text) {
  // nlohmann::json throws a type_error from dump() when a string is not valid UTF-8.
  try {
    (void)nlohmann::json(text).dump();
    return true;
  } catch (const nlohmann::json::exception&) {
    return false;
  }
}

// One character of each length: "a" (1 byte), "é" (2), "東" (3), "😀" (4), then "b".
const std::string kMixed =
    "a\xC3\xA9\xE6\x9D\xB1\xF0\x9F\x98\x80"
    "b";

TEST(TextEditingController, EveryOffsetItIsGivenLandsOnACharacterBoundary) {
  // For each byte offset of the text (and one past its end): where the cursor lands.
  const std::vector<size_t> landsAt = {0, 1, 1, 3, 3, 3, 6, 6, 6, 6, 10, 11, 11};
  auto c = TextEditingController::create(kMixed);
  for (size_t offset = 0; offset < landsAt.size(); ++offset) {
    c->setSelection(TextSelection::collapsed(offset));
    EXPECT_EQ(c->selection(), TextSelection::collapsed(landsAt[offset])) << "setSelection at " << offset;
    c->setSelection({0, offset});
    EXPECT_EQ(c->selection(), (TextSelection{0, landsAt[offset]})) << "a selection's extent at " << offset;
    // Resetting the text first makes setValue set new text and selection together, so the offset
    // is checked against the text it arrives with.
    c->setText("x");
    // The base gets the odd offset here, so the base is snapped as well as the extent.
    c->setValue(kMixed, {offset, 0});
    EXPECT_EQ(c->selection(), (TextSelection{landsAt[offset], 0})) << "setValue at " << offset;
  }
}

TEST(TextEditingController, TextThatIsNotUtf8IsKeptWithAReplacementCharacterForEachIllFormedPart) {
  const std::string kReplacement = "\xEF\xBF\xBD";
  struct Case {
    const char* what;
    std::string given, kept;
  };
  const std::vector<Case> cases = {
      {"well-formed", "Zo\xC3\xAB \xE6\x9D\xB1\xF0\x9F\x98\x80", "Zo\xC3\xAB \xE6\x9D\xB1\xF0\x9F\x98\x80"},
      {"a two-byte character cut at the end", "a\xC3", "a" + kReplacement},
      {"a three-byte character cut short", "\xE2\x82(", kReplacement + "("},
      {"a four-byte character cut at the end", "x\xF0\x9F\x98", "x" + kReplacement},
      {"a lone continuation byte", "\x80z", kReplacement + "z"},
      {"an overlong form", "\xC0\xAF", kReplacement + kReplacement},
      {"a surrogate", "\xED\xA0\x80", kReplacement + kReplacement + kReplacement},
      {"past U+10FFFF", "\xF4\x90\x80\x80", kReplacement + kReplacement + kReplacement + kReplacement},
      {"bytes of another encoding", "caf\xE9", "caf" + kReplacement},
  };
  for (const auto& k : cases) {
    // The same repair has to happen through the constructor, setText and setValue.
    EXPECT_EQ(TextEditingController(k.given).text(), k.kept) << k.what << ": made with it";
    auto c = TextEditingController::create();
    c->setText(k.given);
    EXPECT_EQ(c->text(), k.kept) << k.what << ": set";
    c->setValue(k.given, TextSelection::collapsed(k.given.size()));
    EXPECT_EQ(c->text(), k.kept) << k.what << ": set with a selection";
    // The offset was counted on the given bytes, and the repaired text can be longer: the two
    // bytes of the overlong form become six, where offset 2 would fall inside the first
    // replacement, so the controller has to move it onto a boundary.
    EXPECT_TRUE(onBoundary(c->text(), c->selection().extentOffset)) << k.what;
  }
}

TEST(TextEditingController, TextTypedPastedOrEnteredThatIsNotUtf8ReachesTheFieldRepaired) {
  WidgetTester tester;
  auto c = TextEditingController::create();
  std::string reported;
  tester.pumpWidget(
      make<MaterialApp>({.home = make<TextField>(
                             {.controller = c, .onChanged = [&](const std::string& t) { reported = t; }}, kFieldKey)}));
  tester.showKeyboard(find::byKey(kFieldKey));
  tester.pump();
  ASSERT_TRUE(tester.root().typeText("caf\xE9 "));
  tester.root().clipboard().setText(
      "\xFF"
      "ok");
  ASSERT_TRUE(tester.root().editKey(EditingKey::paste));
  EXPECT_EQ(c->text(), "caf\xEF\xBF\xBD \xEF\xBF\xBDok");
  EXPECT_EQ(reported, c->text());
  // After the paste the cursor sits at the end of the repaired text, not at the end of the bytes
  // that were given.
  EXPECT_EQ(c->selection(), TextSelection::collapsed(c->text().size()));
  // enterText replaces the whole text, and the cut two-byte character at its end is repaired too.
  tester.enterText(find::byKey(kFieldKey), "x\xC3");
  EXPECT_EQ(c->text(), "x\xEF\xBF\xBD");
  EXPECT_EQ(reported, c->text());
}

TEST(TextEditingController, TheEditingKeysStepAndDeleteWholeCharacters) {
  WidgetTester tester;
  auto c = TextEditingController::create(kMixed);
  tester.pumpWidget(make<MaterialApp>({.home = make<TextField>({.controller = c}, kFieldKey)}));
  tester.showKeyboard(find::byKey(kFieldKey));
  tester.pump();
  auto& field = tester.state<TextFieldState>(find::byKey(kFieldKey));
  field.editKey(EditingKey::home);
  std::vector<size_t> stops;
  while (field.editKey(EditingKey::right)) stops.push_back(c->selection().extentOffset);
  EXPECT_EQ(stops, (std::vector<size_t>{1, 3, 6, 10, 11}));
  stops.clear();
  while (field.editKey(EditingKey::left)) stops.push_back(c->selection().extentOffset);
  EXPECT_EQ(stops, (std::vector<size_t>{10, 6, 3, 1, 0}));
  // Byte 8 lies inside 😀 (bytes 6 to 9), so the cursor goes to its start, 6.
  field.placeCursor(8);  // inside the four-byte character
  EXPECT_EQ(c->selection(), TextSelection::collapsed(6));
  // Removes all four bytes of 😀; the cursor stays at 6, just before "b".
  field.editKey(EditingKey::deleteForward);
  EXPECT_EQ(c->text(),
            "a\xC3\xA9\xE6\x9D\xB1"
            "b");
  // Removes the three bytes of 東 before the cursor and leaves the cursor at 3.
  field.editKey(EditingKey::backspace);
  EXPECT_EQ(c->text(),
            "a\xC3\xA9"
            "b");
}

// `text` must be given; `other` drives a second field, so focus can go elsewhere.
struct FieldScreen {
  std::shared_ptr<TextEditingController> text;
  std::shared_ptr<TextEditingController> other = TextEditingController::create();
  bool obscure = false;
  ViewPtr view() const {
    return make<MaterialApp>(
        {.home = make<Scaffold>(
             {.body = make<Column>(
                  {.children = {make<TextField>(
                                    {.controller = text, .decoration = {.labelText = "Notes"}, .obscureText = obscure},
                                    kFieldKey),
                                make<TextField>({.controller = other}, kOtherKey)}})})});
  }
};

// Where the field's text reaches the end of `prefix`, halfway down the field, in screen points; `inside`
// moves into the next character.
Offset pointAfter(WidgetTester& tester, const Finder& field, const std::string& prefix, float inside = 0) {
  // x is the field's left edge plus the measured width of `prefix` in the field's resolved style;
  // y is the middle of the field.
  auto& state = tester.state<TextFieldState>(field);
  TextMeasurer& measurer = tester.root().textMeasurer();
  const FontHandle& font = measurer.font(state.resolvedStyle());
  const Rect r = tester.getRect(field);
  return {r.x + measurer.measure(font, prefix) + inside, r.y + r.height / 2};
}

// The window hands over every event of a frame at once: keys typed while the button is down reach the field
// between the press and the release. The cursor a click sets stands on a character of the text it is set in,
// so the key after it never splits a character and the text stays storable.
TEST(TextFieldClick, APressMeasuredOnOneTextAndAReleaseOnAChangedOneLeaveTheCursorOnACharacter) {
  // `between` runs while the button is down; `after` is the whole text once "x" has been typed
  // where the click left the cursor.
  struct Change {
    const char* what;
    std::function<void(WidgetTester&, TextEditingController&)> between;
    std::string after;
  };
  const std::string japanese = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E";  // 日本語
  const std::vector<Change> changes = {
      {"everything selected and typed over with two-byte characters",
       [](WidgetTester& t, TextEditingController&) {
         t.root().editKey(EditingKey::selectAll);
         t.root().typeText("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9");  // ééééé
       },
       "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9x"},
      {"the text set from outside",
       [japanese](WidgetTester&, TextEditingController& c) { c.setText(japanese + japanese); },
       japanese + japanese + "x"},
      {"characters typed in front of the click",
       [japanese](WidgetTester& t, TextEditingController&) {
         t.root().editKey(EditingKey::home);
         t.root().typeText(japanese);
       },
       japanese + "xaaaaaaaaaa"},
  };
  for (const auto& change : changes) {
    WidgetTester tester;
    FieldScreen screen{TextEditingController::create("aaaaaaaaaa")};
    tester.pumpWidget(screen.view());
    tester.showKeyboard(find::byKey(kFieldKey));
    tester.pump();
    // On the sixth "a": the cursor goes after the fifth.
    const Offset at = pointAfter(tester, find::byKey(kFieldKey), "aaaaa", 2);
    tester.root().pointerDown(at);
    change.between(tester, *screen.text);
    tester.root().pointerUp(at);
    EXPECT_TRUE(onBoundary(screen.text->text(), screen.text->selection().extentOffset)) << change.what;
    EXPECT_TRUE(onBoundary(screen.text->text(), screen.text->selection().baseOffset)) << change.what;
    tester.root().typeText("x");
    tester.pump();
    EXPECT_EQ(screen.text->text(), change.after) << change.what;
    EXPECT_TRUE(storable(screen.text->text())) << change.what;
  }
}

// Run once with the field focused before the drag and once without, so the drag has to focus the
// field as well.
TEST(TextFieldMouse, ADragAcrossTheTextSelectsWhatItCoversWhetherTheFieldWasEditedOrNot) {
  for (bool focusedFirst : {true, false}) {
    WidgetTester tester;
    FieldScreen screen{TextEditingController::create("alpha beta gamma")};
    tester.pumpWidget(screen.view());
    if (focusedFirst) tester.showKeyboard(find::byKey(kFieldKey));
    tester.pump();
    const Offset from = pointAfter(tester, find::byKey(kFieldKey), "al", 1);
    // The drag starts just inside "p" (offset 2) and ends just inside the second "a" of "beta"
    // (offset 9), giving the selection {2, 9}.
    const Offset to = pointAfter(tester, find::byKey(kFieldKey), "alpha bet", 1);
    tester.dragFrom(from, to - from);
    tester.pump();
    EXPECT_TRUE(tester.state<TextFieldState>(find::byKey(kFieldKey)).hasFocus()) << focusedFirst;
    EXPECT_EQ(screen.text->selection(), (TextSelection{2, 9})) << focusedFirst;
    // Backwards, from the end of "gamma" to inside "beta": the base is where the drag began.
    const Offset end = pointAfter(tester, find::byKey(kFieldKey), "alpha beta gamma", 20);
    const Offset back = pointAfter(tester, find::byKey(kFieldKey), "alpha b", 1);
    tester.dragFrom(end, back - end);
    tester.pump();
    EXPECT_EQ(screen.text->selection(), (TextSelection{16, 7})) << focusedFirst;
    tester.root().typeText("-");
    // The typed character replaces the selected "eta gamma" (7 to 16).
    EXPECT_EQ(screen.text->text(), "alpha b-") << focusedFirst;
  }
}

TEST(TextFieldMouse, ADragUpOrDownFromAFieldIsLeftToTheListThatScrolls) {
  WidgetTester tester;
  auto c = TextEditingController::create("alpha beta gamma");
  auto field = [&](const Key& key) { return make<TextField>({.controller = c}, key); };
  tester.pumpWidget(make<MaterialApp>(
      {.home = make<Scaffold>({.body = make<SingleChildScrollView>(
                                   {make<Column>({.children = {field(kFieldKey), sizedBox(std::nullopt, 2000)}})})})}));
  const Rect before = tester.getRect(find::byKey(kFieldKey));
  // A vertical drag that starts on the field scrolls the list: the field gets no focus, no
  // keyboard, and no new selection.
  tester.drag(find::byKey(kFieldKey), {0, -200});
  tester.pump();
  EXPECT_LT(tester.getRect(find::byKey(kFieldKey)).y, before.y - 100);
  EXPECT_FALSE(tester.keyboardVisible());
  // The selection stays collapsed at the end of the 16-byte text.
  EXPECT_EQ(c->selection(), TextSelection::collapsed(16));
}

}  // namespace
