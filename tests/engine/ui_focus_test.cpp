// The keyboard on its own: Tab and Shift+Tab through every control that takes a tap, Space and Return to press
// them, dialogs and sheets that keep the focus, the pickers' keys, and the ring that shows where the focus is.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "engine/render/renderer.h"
#include "engine/testing/widget_tester.h"
#include "engine/ui/ui.h"
#include "tests/support/frame_picture.h"

using namespace engine::ui;
using engine::Future;
namespace ch = std::chrono;

namespace {

// The text of a value key ("" for none): what a test names its controls by.
std::string keyName(const Key& key) {
  const std::string d = key.describe();
  // rfind with a start of 0 can only match at index 0, so this is a prefix test. A description
  // that begins with "[<'" and has at least 6 characters loses its first three and its last three
  // characters; any other description gives "", which the tests read as "no name".
  return d.rfind("[<'", 0) == 0 && d.size() >= 6 ? d.substr(3, d.size() - 6) : "";
}

// The key of what has the focus (or of the nearest keyed view around it), or "" when nothing has.
std::string focusedKey(WidgetTester& tester) {
  // Walks from the focused element up through its parents and returns the first non-empty key
  // name. A focused part inside a keyed control therefore reports the control's key, as with the
  // check box inside the "tile" row. When nothing is focused the loop never runs and the result is
  // "".
  for (Element* e = tester.focused(); e; e = e->parent())
    if (std::string k = keyName(e->view().key); !k.empty()) return k;
  return "";
}

// Every caption in these tests uses the same style, so texts differ only in their strings.
ViewPtr label(const std::string& t) { return text(t, TextStyle{Colors::black87, 14, {}, {}}); }

// What each control of the screen was asked to do.
struct Presses {
  // Names in the order the callbacks ran; tests compare the whole vector and clear it between
  // cases.
  std::vector<std::string> log;
  VoidCallback press(const std::string& name) {
    // The callback captures this, so the Presses must outlive every view built with it; the
    // fixture's member order below sees to that.
    return [this, name] { log.push_back(name); };
  }
};

// A screen of every kind of control, with the parts Tab must pass over between them.
class Controls : public StatefulView {
 public:
  struct Props {
    // Not owned: it points at the fixture's Presses and is never null in these tests.
    Presses* presses = nullptr;
  };
  explicit Controls(Props p) : props(p) {}
  Props props{};
  class S : public StateOf<Controls> {
   public:
    ViewPtr build(BuildContext&) override {
      // Read from the current widget on every build, so a rebuilt Controls with other props is
      // followed.
      Presses* p = widget().props.presses;
      // Both controllers are made anew on each build; the two fields using them are read-only, so
      // their text is always the initial one.
      auto fixed = TextEditingController::create("fixed");
      auto picker = TextEditingController::create("pick");
      // Children in reading order. Tab is expected to skip "disabled-box" (no onChanged), "fixed"
      // (read-only, no onTap) and "disabled-button" (no onPressed), leaving six stops: name, save,
      // box, picker, tile, area.
      return make<Scaffold>(
          {.body = make<Column>(
               {.children = {
                    make<TextField>({.decoration = {.labelText = "Name"},
                                     .onSubmitted = [p](const std::string& t) { p->log.push_back("submitted " + t); }},
                                    ValueKey("name")),
                    make<ElevatedButton>({p->press("save"), label("Save")}, ValueKey("save")),
                    make<Checkbox>(
                        {.value = checked_, .onChanged = [this](bool v) { setState([&] { checked_ = v; }); }},
                        ValueKey("box")),
                    make<Checkbox>({.value = false}, ValueKey("disabled-box")),
                    make<TextField>({.controller = fixed, .readOnly = true}, ValueKey("fixed")),
                    make<TextField>({.controller = picker, .readOnly = true, .onTap = p->press("picker")},
                                    ValueKey("picker")),
                    make<CheckboxListTile>({.title = label("Tile"),
                                            .value = tile_,
                                            .onChanged = [this](bool v) { setState([&] { tile_ = v; }); }},
                                           ValueKey("tile")),
                    make<ElevatedButton>({.child = label("Off")}, ValueKey("disabled-button")),
                    make<GestureDetector>({label("Area"), p->press("area")}, ValueKey("area")),
                }})});
    }
    // Kept in the state across rebuilds; onChanged flips it through setState so the Checkbox is
    // rebuilt with the new value.
    bool checked_ = false;
    bool tile_ = false;
  };
  std::unique_ptr<State> createState() const override { return std::make_unique<S>(); }
};

class Focus : public ::testing::Test {
 protected:
  void SetUp() override {
    tester.pumpWidget(make<MaterialApp>({.home = make<Controls>({&presses})}));
    // A keyboard height of 0 means a shown keyboard covers nothing, so layout stays the same while
    // a field is edited.
    tester.root().setKeyboardHeight(0);  // the desktop's window
  }
  std::string focusedKey() { return ::focusedKey(tester); }
  // Sends n Tabs (or Shift+Tabs) and records the focused key after each one. Every key must be
  // reported as handled.
  std::vector<std::string> keysAfterTabs(int n, bool shift) {
    std::vector<std::string> seen;
    for (int i = 0; i < n; ++i) {
      EXPECT_TRUE(tester.sendKey(KeyCode::tab, shift));
      seen.push_back(focusedKey());
    }
    return seen;
  }
  // Declared before tester, so tester, and with it every callback that points here, is destroyed
  // first.
  Presses presses;
  WidgetTester tester;
};

TEST_F(Focus, TabVisitsEveryControlThatTakesATapInReadingOrderAndWrapsBothWays) {
  // Disabled controls and a read-only field that does nothing on a tap are passed over; the list row is one stop
  // with its check box.
  const std::vector<std::string> forward{"name", "save", "box", "picker", "tile", "area"};
  auto once = forward;
  // Seven Tabs over six stops: the seventh wraps back to the first.
  once.push_back("name");  // round from the last to the first
  EXPECT_EQ(keysAfterTabs(7, false), once);
  EXPECT_TRUE(tester.keyboardVisible()) << "a text field reached by Tab takes the typing";

  // Shift+Tab from the first field goes to the last control, not the last text field.
  EXPECT_EQ(keysAfterTabs(1, true), std::vector<std::string>{"area"});
  EXPECT_FALSE(tester.keyboardVisible()) << "a tap area has the focus, not the keyboard";
  // The reverse of forward without its last entry: tile, picker, box, save, name. These are the
  // five stops Shift+Tab meets after "area".
  std::vector<std::string> back{forward.rbegin() + 1, forward.rend()};
  EXPECT_EQ(keysAfterTabs(5, true), back);

  // With nothing focused, Tab starts at the first and Shift+Tab at the last.
  tester.hideKeyboard();
  EXPECT_EQ(keysAfterTabs(1, true), std::vector<std::string>{"area"});
  tester.hideKeyboard();
  EXPECT_EQ(keysAfterTabs(1, false), std::vector<std::string>{"name"});
  // Exactly the six stops listed above, so no skipped control slipped into the order.
  EXPECT_EQ(tester.root().focusOrder().size(), forward.size());
}

TEST_F(Focus, SpaceAndReturnPressTheFocusedControlAsATapDoes) {
  // One focus stop, the key pressed there, and the log that press must leave.
  struct Case {
    std::string stop;
    KeyCode key;
    std::vector<std::string> log;
  };
  for (const Case& c : {Case{"save", KeyCode::space, {"save"}}, Case{"save", KeyCode::enter, {"save"}},
                        Case{"picker", KeyCode::enter, {"picker"}}, Case{"area", KeyCode::space, {"area"}}}) {
    // Each case starts from an empty log and from nothing focused.
    presses.log.clear();
    tester.hideKeyboard();
    while (focusedKey() != c.stop) ASSERT_TRUE(tester.sendKey(KeyCode::tab));
    EXPECT_TRUE(tester.sendKey(c.key)) << c.stop;
    EXPECT_EQ(presses.log, c.log) << c.stop;
    EXPECT_EQ(focusedKey(), c.stop) << "the press keeps the focus where it is";
  }
  // The check box and the list row toggle, each time.
  for (const char* stop : {"box", "tile"}) {
    tester.hideKeyboard();
    while (focusedKey() != stop) ASSERT_TRUE(tester.sendKey(KeyCode::tab));
    EXPECT_TRUE(tester.sendKey(KeyCode::space));
    // "tile" is the key of the list row, so its value is read from the Checkbox found inside it.
    // "box" is the key of the Checkbox itself, which checkedSelf reads directly.
    auto checked = [&] {
      return tester.widget<Checkbox>(find::descendant(find::byKey(ValueKey(stop)), find::byType<Checkbox>()).first())
          .props.value;
    };
    auto checkedSelf = [&] { return tester.widget<Checkbox>(find::byKey(ValueKey(stop))).props.value; };
    const bool isBox = std::string(stop) == "box";
    // Read after the key, so the rebuilt widget's value is seen, not the one from before the
    // press.
    EXPECT_TRUE(isBox ? checkedSelf() : checked()) << stop;
    // Return toggles it back. The result of sendKey is not checked here.
    tester.sendKey(KeyCode::enter);
    EXPECT_FALSE(isBox ? checkedSelf() : checked()) << stop;
  }
}

TEST_F(Focus, ReturnInATextFieldSubmitsItAndPutsTheKeyboardAwayAndSpaceIsLeftToTheEditor) {
  tester.enterText(find::byKey(ValueKey("name")), "Ada");
  // sendKey returns false for keys the focused editor keeps for itself.
  EXPECT_FALSE(tester.sendKey(KeyCode::space)) << "Space in a field is a character of the text";
  EXPECT_FALSE(tester.sendKey(KeyCode::left)) << "the arrows move the field's cursor";
  EXPECT_TRUE(tester.keyboardVisible());
  // Return in a field with onSubmitted calls it with the current text.
  EXPECT_TRUE(tester.sendKey(KeyCode::enter));
  EXPECT_EQ(presses.log, std::vector<std::string>{"submitted Ada"});
  EXPECT_FALSE(tester.keyboardVisible());
  // A field without a submit action only loses the keyboard; Escape does the same.
  tester.enterText(find::byKey(ValueKey("name")), "Ada");
  EXPECT_TRUE(tester.sendKey(KeyCode::escape));
  EXPECT_FALSE(tester.keyboardVisible());
  // Still one entry, so Escape submitted nothing.
  EXPECT_EQ(presses.log.size(), 1u);
}

TEST_F(Focus, AMouseTapTakesTheFocusAwayAndDoesWhatItDid) {
  while (focusedKey() != "save") ASSERT_TRUE(tester.sendKey(KeyCode::tab));
  tester.tap(find::byKey(ValueKey("area")));
  tester.pump();
  // The tap ran the area's callback even though another control had the focus.
  EXPECT_EQ(presses.log, std::vector<std::string>{"area"});
  EXPECT_EQ(tester.focused(), nullptr);
}

// A page with a button that opens a dialog of two buttons and one that opens a sheet of choices.
class Opener : public StatefulView {
 public:
  struct Props {
    std::vector<std::string>* log = nullptr;
  };
  explicit Opener(Props p) : props(p) {}
  Props props{};
  class S : public StateOf<Opener> {
   public:
    ViewPtr build(BuildContext&) override {
      auto* log = widget().props.log;
      return make<Scaffold>(
          {.body = make<Column>(
               {.children = {
                    make<ElevatedButton>({[this, log] {
                                            // Each choice is wrapped in a Builder so its tap
                                            // handler gets a BuildContext inside the dialog's
                                            // route. Navigator::pop on that context closes the
                                            // dialog.
                                            auto choice = [log](const std::string& name) {
                                              return Builder::Props{[log, name](BuildContext& c) -> ViewPtr {
                                                return make<GestureDetector>({label(name),
                                                                              [log, name, &c] {
                                                                                log->push_back(name);
                                                                                Navigator::pop(c);
                                                                              }},
                                                                             ValueKey(name));
                                              }};
                                            };
                                            // The dialog's result is dropped; the test learns the
                                            // answer from the log instead.
                                            unawaited(showDialog(context(), [choice](BuildContext&) {
                                              return make<Dialog>(
                                                  {make<Row>({.children = {make<Builder>(choice("yes")),
                                                                           make<Builder>(choice("no"))}})});
                                            }));
                                          },
                                          label("Ask")},
                                         ValueKey("ask")),
                    make<ElevatedButton>(
                        {[this] {
                           // The log pointer is read when the button is pressed, from the widget
                           // current then.
                           auto* log = widget().props.log;
                           unawaited(showModalBottomSheet(context(), [log](BuildContext&) {
                             Views rows;
                             // Three rows, each keyed by its own name, so focusedKey reports the
                             // name.
                             for (const char* name : {"red", "green", "blue"})
                               rows.push_back(make<Builder>({[log, n = std::string(name)](BuildContext& c) -> ViewPtr {
                                 return make<ListTile>({.title = label(n),
                                                        .onTap =
                                                            [log, n, &c] {
                                                              log->push_back(n);
                                                              Navigator::pop(c);
                                                            }},
                                                       ValueKey(n));
                               }}));
                             // MainAxisSize::min keeps the sheet's column only as tall as its
                             // three rows.
                             return make<Column>({.children = rows, .mainAxisSize = MainAxisSize::min});
                           }));
                         },
                         label("Colour")},
                        ValueKey("colour")),
                }})});
    }
  };
  std::unique_ptr<State> createState() const override { return std::make_unique<S>(); }
};

class Scopes : public ::testing::Test {
 protected:
  void SetUp() override {
    tester.pumpWidget(make<MaterialApp>({.home = make<Opener>({&log})}));
    // The same keyboard height of 0 as in the Focus fixture.
    tester.root().setKeyboardHeight(0);
  }
  std::string focusedKey() { return ::focusedKey(tester); }
  std::vector<std::string> log;
  WidgetTester tester;
};

TEST_F(Scopes, ADialogKeepsTheFocusInsideUntilItClosesAndThenTheOpenerHasItAgain) {
  // From nothing focused, the first Tab lands on the page's first control.
  ASSERT_TRUE(tester.sendKey(KeyCode::tab));
  ASSERT_EQ(focusedKey(), "ask");
  ASSERT_TRUE(tester.sendKey(KeyCode::space));
  ASSERT_TRUE(tester.exists(find::byKey(ValueKey("yes"))));
  EXPECT_EQ(tester.focused(), nullptr) << "the dialog opens with nothing focused";
  std::vector<std::string> seen;
  for (int i = 0; i < 3; ++i) {
    // The third Tab wraps from "no" back to "yes".
    tester.sendKey(KeyCode::tab);
    seen.push_back(focusedKey());
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"yes", "no", "yes"})) << "the page under the dialog is not reached";
  EXPECT_TRUE(tester.sendKey(KeyCode::tab, true));
  EXPECT_EQ(focusedKey(), "no");
  EXPECT_TRUE(tester.sendKey(KeyCode::left)) << "the arrows step through the dialog's buttons too";
  EXPECT_EQ(focusedKey(), "yes");
  // Return on "yes" runs its tap, which logs the name and pops the dialog.
  EXPECT_TRUE(tester.sendKey(KeyCode::enter));
  // Lets the closing route finish before checking where the focus went.
  tester.pumpAndSettle();
  EXPECT_EQ(log, std::vector<std::string>{"yes"});
  EXPECT_FALSE(tester.exists(find::byKey(ValueKey("yes"))));
  EXPECT_EQ(focusedKey(), "ask");

  // Escape closes it without an answer, and the focus goes back as well.
  ASSERT_TRUE(tester.sendKey(KeyCode::enter));
  ASSERT_TRUE(tester.exists(find::byKey(ValueKey("yes"))));
  EXPECT_TRUE(tester.sendKey(KeyCode::escape));
  tester.pumpAndSettle();
  EXPECT_FALSE(tester.exists(find::byKey(ValueKey("yes"))));
  EXPECT_EQ(log.size(), 1u);
  EXPECT_EQ(focusedKey(), "ask");
}

TEST_F(Scopes, TheArrowKeysStepThroughASheetsChoicesAndSpacePicksOne) {
  while (focusedKey() != "colour") ASSERT_TRUE(tester.sendKey(KeyCode::tab));
  ASSERT_TRUE(tester.sendKey(KeyCode::enter));
  ASSERT_TRUE(tester.exists(find::byKey(ValueKey("red"))));
  std::vector<std::string> seen;
  // Trace: the first Down focuses red, then green, then blue; the fourth Down wraps to red, and Up
  // wraps from red back to blue.
  for (KeyCode k : {KeyCode::down, KeyCode::down, KeyCode::down, KeyCode::down, KeyCode::up}) {
    EXPECT_TRUE(tester.sendKey(k));
    seen.push_back(focusedKey());
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"red", "green", "blue", "red", "blue"}));
  EXPECT_TRUE(tester.sendKey(KeyCode::space));
  tester.pumpAndSettle();
  EXPECT_EQ(log, std::vector<std::string>{"blue"});
  EXPECT_EQ(focusedKey(), "colour");
  // On the page itself the arrows do nothing.
  EXPECT_FALSE(tester.sendKey(KeyCode::down));
  EXPECT_EQ(focusedKey(), "colour");
}

TEST(DrawerFocus, AnOpenDrawerKeepsTheFocusInsideAndEscapeClosesIt) {
  WidgetTester tester;
  tester.root().setKeyboardHeight(0);
  std::vector<std::string> log;
  auto entry = [&log](const std::string& name) {
    // Each entry is keyed by its name, so the drawer's stops can be told from the page's.
    return make<ListTile>({.title = label(name), .onTap = [&log, name] { log.push_back(name); }}, ValueKey(name));
  };
  tester.pumpWidget(make<MaterialApp>(
      {.home =
           make<Scaffold>({.appBar = make<AppBar>({.title = label("Page")}),
                           .body = make<Column>({.children = {entry("on-page")}}),
                           .drawer = make<Drawer>({make<Column>({.children = {entry("first"), entry("second")}})})})}));
  // The page's stops: the menu button, then the body's entry.
  ASSERT_TRUE(tester.sendKey(KeyCode::tab));
  // The app bar shows a menu button because the Scaffold has a drawer.
  ASSERT_TRUE(tester.exists(find::byIcon(IconData::menu)));
  EXPECT_TRUE(tester.hasFocus(find::byIcon(IconData::menu)));
  // Space presses the menu button, which opens the drawer.
  ASSERT_TRUE(tester.sendKey(KeyCode::space));
  ASSERT_TRUE(tester.exists(find::byKey(ValueKey("first"))));
  std::vector<std::string> seen;
  for (int i = 0; i < 3; ++i) {
    tester.sendKey(KeyCode::tab);
    seen.push_back(focusedKey(tester));
  }
  // Tab stays on the drawer's two entries and wraps between them; "on-page" is never reached.
  EXPECT_EQ(seen, (std::vector<std::string>{"first", "second", "first"}));
  EXPECT_TRUE(tester.sendKey(KeyCode::escape));
  tester.pumpAndSettle();
  EXPECT_FALSE(tester.exists(find::byKey(ValueKey("first"))));
  // Escape closed the drawer without pressing any entry.
  EXPECT_TRUE(log.empty());
}

// A button that opens the date picker (or the time picker) and keeps what it answers.
template <class T>
struct PickerPage {
  // The outer optional is empty until the picker completes; an inner nullopt means it completed
  // with no date or time chosen (cancelled).
  std::optional<std::optional<T>> answer;
};

// A date picker opening on 30 March 2024, with days allowed from 1 January to 2 April 2024.
ViewPtr datePage(PickerPage<ch::year_month_day>& page) {
  using namespace std::chrono_literals;
  return make<MaterialApp>(
      {.home = make<Scaffold>({.body = make<Builder>({[&page](BuildContext& c) -> ViewPtr {
                                 return make<ElevatedButton>(
                                     {[&page, &c] {
                                        showDatePicker(c, {.initialDate = 2024y / 3 / 30,
                                                           .firstDate = 2024y / 1 / 1,
                                                           .lastDate = 2024y / 4 / 2})
                                            .onComplete([&page](const Future<std::optional<ch::year_month_day>>& d) {
                                              // Runs when the picker closes, so the outer optional
                                              // gains a value either way.
                                              page.answer = d.get();
                                            });
                                      },
                                      label("Date")},
                                     ValueKey("date"));
                               }})})});
}

TEST(PickerKeys, TheDatePickerMovesTheDayByArrowsTakesItByReturnAndCancelsByEscape) {
  using namespace std::chrono_literals;
  struct Case {
    std::string name;
    std::vector<KeyCode> keys;
    std::optional<ch::year_month_day> answer;
  };
  // Traces: Up twice is 30 − 14 = 16 March. Right, Right, Left is 31 March. Down would be 6 April
  // and is held to 2 April. Escape gives nullopt whatever the day had moved to.
  const std::vector<Case> cases{
      {"ReturnTakesTheFirstDay", {KeyCode::enter}, 2024y / 3 / 30},
      {"RightAndLeftMoveADay", {KeyCode::right, KeyCode::right, KeyCode::left, KeyCode::enter}, 2024y / 3 / 31},
      {"UpMovesAWeekBack", {KeyCode::up, KeyCode::up, KeyCode::enter}, 2024y / 3 / 16},
      // Into the next month, which the calendar then shows, and no further than the last day allowed.
      {"DownStopsAtTheLastDay", {KeyCode::down, KeyCode::enter}, 2024y / 4 / 2},
      {"EscapeCancels", {KeyCode::left, KeyCode::escape}, std::nullopt},
  };
  for (const Case& c : cases) {
    // A fresh page and tester for each case. The page is declared first, so it outlives the tester
    // whose callback writes into it.
    PickerPage<ch::year_month_day> page;
    WidgetTester tester;
    tester.root().setKeyboardHeight(0);
    tester.pumpWidget(datePage(page));
    // Tab reaches the only button and Space opens the picker.
    ASSERT_TRUE(tester.sendKey(KeyCode::tab));
    ASSERT_TRUE(tester.sendKey(KeyCode::space));
    // The heading shows that the picker is open.
    ASSERT_TRUE(tester.exists(find::byText("SELECT DATE"))) << c.name;
    for (KeyCode k : c.keys) EXPECT_TRUE(tester.sendKey(k)) << c.name;
    tester.pumpAndSettle();
    EXPECT_FALSE(tester.exists(find::byText("SELECT DATE"))) << c.name;
    // Asserted, not just expected, because the next line dereferences the answer.
    ASSERT_TRUE(page.answer.has_value()) << c.name;
    EXPECT_EQ(*page.answer, c.answer) << c.name;
  }
}

TEST(PickerKeys, TabInTheDatePickerVisitsItsButtonsNotEveryDayAndTheMonthFollowsTheArrows) {
  using namespace std::chrono_literals;
  PickerPage<ch::year_month_day> page;
  WidgetTester tester;
  tester.root().setKeyboardHeight(0);
  tester.pumpWidget(datePage(page));
  tester.sendKey(KeyCode::tab);
  tester.sendKey(KeyCode::space);
  std::vector<std::string> seen;
  for (int i = 0; i < 4; ++i) {
    tester.sendKey(KeyCode::tab);
    seen.push_back(focusedKey(tester));
  }
  // Only the picker's four buttons are stops; the day cells are not.
  EXPECT_EQ(seen,
            (std::vector<std::string>{"picker-previous-month", "picker-next-month", "picker-CANCEL", "picker-OK"}));
  EXPECT_TRUE(tester.exists(find::byText("March 2024")));
  // Down from 30 March goes to 2 April, held at the last allowed day, so the heading moves to
  // April.
  tester.sendKey(KeyCode::down);
  EXPECT_TRUE(tester.exists(find::byText("April 2024"))) << "the calendar shows the month of the chosen day";
  // Return on a focused button presses it: CANCEL after Shift+Tab from OK.
  tester.sendKey(KeyCode::tab, true);
  tester.sendKey(KeyCode::enter);
  tester.pumpAndSettle();
  ASSERT_TRUE(page.answer.has_value());
  // Completed (the outer optional has a value), but with no date.
  EXPECT_EQ(*page.answer, std::nullopt);
}

TEST(PickerKeys, TheTimePickerChangesTheHourAndTheMinuteByArrows) {
  PickerPage<TimeOfDay> page;
  WidgetTester tester;
  tester.root().setKeyboardHeight(0);
  tester.pumpWidget(make<MaterialApp>(
      {.home = make<Scaffold>({.body = make<Builder>({[&page](BuildContext& c) {
                                 // The explicit ViewPtr gives the lambda a ViewPtr return type,
                                 // since the lambda has no trailing return type.
                                 return ViewPtr(make<ElevatedButton>(
                                     {[&page, &c] {
                                        // Trace from 23:58. Up takes the hour from 23 round to 0.
                                        // Right moves to the minutes. Up, Up, Up go 58 → 59 → 0 →
                                        // 1, and Down goes back to 0. Return then answers 0:00.
                                        showTimePicker(c, TimeOfDay{23, 58})
                                            .onComplete([&page](const Future<std::optional<TimeOfDay>>& t) {
                                              page.answer = t.get();
                                            });
                                      },
                                      label("Time")}));
                               }})})}));
  // Tab focuses the button and Return presses it.
  tester.sendKey(KeyCode::tab);
  tester.sendKey(KeyCode::enter);
  ASSERT_TRUE(tester.exists(find::byText("SELECT TIME")));
  // Up past 23 goes round to 0; Right goes to the minutes, where Up past 59 goes round as well.
  for (KeyCode k : {KeyCode::up, KeyCode::right, KeyCode::up, KeyCode::up, KeyCode::up, KeyCode::down, KeyCode::enter})
    EXPECT_TRUE(tester.sendKey(k));
  tester.pumpAndSettle();
  ASSERT_TRUE(page.answer.has_value());
  EXPECT_EQ(*page.answer, (TimeOfDay{0, 0}));
}

TEST(FocusRing, TheFocusedButtonIsDrawnWithARingThatGoesWithTheFocus) {
  WidgetTester tester({200, 100});
  tester.root().setKeyboardHeight(0);
  // On the window's own light background.
  tester.pumpWidget(make<Center>({make<ElevatedButton>({[] {}, label("Go")}, ValueKey("go"))}));
  // One pixel per point, so the layout's point coordinates index the picture directly.
  engine::render::Renderer renderer(tester.root(), {{200, 100}, "test", 1, "offscreen"});
  // Draws two frames before reading back, like the draw helpers of the other drawing tests.
  auto frame = [&] {
    renderer.drawFrame();
    renderer.drawFrame();
    return testing_support::readFrame(renderer);
  };
  const Rect button = tester.getRect(find::byKey(ValueKey("go")));
  // The band just outside the button, where its shadow is faint and the ring's blue goes.
  auto ringPixels = [&](const testing_support::FramePicture& p) {
    int n = 0;
    // The row 4 points above the button, from 3 points left of it to 3 points right of it.
    const int x0 = int(button.x) - 3, x1 = int(button.right()) + 3, y = int(button.y) - 4;
    for (int x = x0; x < x1; ++x) {
      const uint32_t c = p.at(x, y);
      // A pixel counts when its blue channel is above 0x90 and its red channel below 0x60.
      n += (c & 0xFF) > 0x90 && (c >> 16 & 0xFF) < 0x60;  // blue
    }
    return n;
  };
  const auto plain = frame();
  EXPECT_EQ(ringPixels(plain), 0);
  ASSERT_TRUE(tester.sendKey(KeyCode::tab));
  const auto focused = frame();
  // The ring must fill more than half of the button's width along that row.
  EXPECT_GT(ringPixels(focused), int(button.width) / 2);
  // (5, 5) is a point away from the centred button; the tap there clears the focus.
  tester.tapAt({5, 5});
  tester.pump();
  // The whole frame matches the one drawn before any focus.
  EXPECT_EQ(frame(), plain) << "a click elsewhere takes the ring away";
}

// The ring on controls the way the form screen lays them out, each under its label, on a background of its own.
// Along the line through the control's middle, from the background inwards, the ring is a band of blue and then a
// white line against what the control draws (not against its margins or the empty part of its box); it stays in
// the window, and the label's pixels are those of the frame without the ring.
struct RingCase {
  const char* name;
  // Fills the whole window behind the label and the control.
  Color background;
  // The control, keyed "control", and the rectangle of what it draws, given its laid-out box.
  ViewPtr control;
  // Given the laid-out box of the view keyed "control", returns the rectangle the ring is measured
  // against.
  Rect (*drawn)(WidgetTester& tester, const Rect& box);
  // Bottom padding under the label, which sets how close the ring comes to it.
  float gapBelowLabel;
};

Rect wholeBox(WidgetTester&, const Rect& box) { return box; }
// The Container has a margin of 16 on every side and a height of 48, so what it draws is the box
// inset by 16. For a box 300 wide at x 0, that is x 16 and width 268.
Rect insideMargin16(WidgetTester&, const Rect& box) { return {box.x + 16, box.y + 16, box.width - 32, 48}; }
// A text, with a little room round it.
Rect ofTheText(WidgetTester& tester, const Rect&) { return tester.getRect(find::byText("Type B")).inflate(3); }
Rect ofTheRowText(WidgetTester& tester, const Rect&) {
  return tester.getRect(find::byText("Second choice")).inflate(3);
}

TextStyle whiteText() { return TextStyle{Colors::white, 14, {}, {}}; }

BoxDecoration blackBox() {
  BoxDecoration d;
  d.color = Colors::black;
  d.borderRadius = BorderRadius::circular(4);
  return d;
}

std::vector<RingCase> ringCases() {
  // Wraps a child in a keyed GestureDetector with an empty callback, which makes it a Tab stop
  // named "control".
  const auto area = [](ViewPtr child) { return make<GestureDetector>({std::move(child), [] {}}, ValueKey("control")); };
  const auto inset = [](ViewPtr child) { return make<Padding>({EdgeInsets::symmetric(20, 0), std::move(child)}); };
  // In the list-row case, the left padding of 33 and the row's width of 300 put the row's right
  // edge at 333, beyond the 300-wide window. The ring's right edge is therefore expected at the
  // window's edge.
  return {
      {"a black button on a light page", Color(0xFFFAFAFA),
       inset(make<ElevatedButton>({.onPressed = [] {},
                                   .child = text("DONE", whiteText()),
                                   .style = ButtonStyle{.backgroundColor = Colors::black}},
                                  ValueKey("control"))),
       wholeBox, 2},
      {"a black box inside a margin of 16", Color(0xFFFAFAFA),
       area(make<Container>({.height = 48,
                             .margin = EdgeInsets::all(16),
                             .decoration = blackBox(),
                             .alignment = Alignment::center(),
                             .child = text("Please Select Answer", whiteText())})),
       insideMargin16, 0},
      {"a chosen answer at the top left of a box 200 x 40, a little below its label", Color(0xFFFAFAFA),
       inset(make<Align>({.alignment = Alignment::topLeft(),
                          .child = area(sizedBox(200, 40,
                                                 make<Padding>({EdgeInsets::only(0, 8, 0, 0),
                                                                make<Align>({.alignment = Alignment::topLeft(),
                                                                             .child = label("Type B")})})))})),
       ofTheText, 0},
      {"a choice sheet's row in its list, wider than the window, its text below a margin and at the list's edge",
       Colors::white,
       make<Padding>(
           {EdgeInsets::only(33, 0, 0, 0),
            sizedBox(std::nullopt, 80,
                     make<ListView>({.children = {area(make<Container>(
                                         {.width = 300,
                                          .child = make<Container>({.height = 30,
                                                                    .margin = EdgeInsets::only(0, 20, 0, 0),
                                                                    .alignment = Alignment::centerLeft(),
                                                                    .child = label("Second choice")})}))}}))}),
       ofTheRowText, 0},
      {"a black button on a black sheet", Colors::black,
       inset(make<ElevatedButton>({.onPressed = [] {},
                                   .child = text("Add Photo", whiteText()),
                                   .style = ButtonStyle{.backgroundColor = Colors::black}},
                                  ValueKey("control"))),
       wholeBox, 4},
      {"a black button on a blue bar", Color(0xFF2196F3),
       inset(make<ElevatedButton>({.onPressed = [] {},
                                   .child = text("Menu", whiteText()),
                                   .style = ButtonStyle{.backgroundColor = Colors::black}},
                                  ValueKey("control"))),
       wholeBox, 4},
  };
}

TEST(FocusRing, ABlueBandAndAWhiteLineFollowWhatTheControlDrawsAndCoverNoLabel) {
  for (const RingCase& c : ringCases()) {
    SCOPED_TRACE(c.name);
    WidgetTester tester({300, 160});
    tester.root().setKeyboardHeight(0);
    // The label is padded 20 from the left and the top, with gapBelowLabel below it; the column
    // stretches the control to the window's width.
    tester.pumpWidget(make<Container>(
        {.color = c.background,
         .child = make<Column>({.children = {make<Padding>({EdgeInsets::only(20, 20, 0, c.gapBelowLabel),
                                                            text("Survey date", TextStyle{Colors::grey, 14, {}, {}})}),
                                             c.control},
                                .crossAxisAlignment = CrossAxisAlignment::stretch})}));
    engine::render::Renderer renderer(tester.root(), {{300, 160}, "test", 1, "offscreen"});
    auto frame = [&] {
      renderer.drawFrame();
      renderer.drawFrame();
      return testing_support::readFrame(renderer);
    };
    // Drawn before any focus, as the reference for both the ring pixels and the label.
    const auto plain = frame();
    // The control is the only stop, so one Tab focuses it.
    ASSERT_TRUE(tester.sendKey(KeyCode::tab));
    ASSERT_NE(tester.focused(), nullptr);
    const auto ringed = frame();
    const Rect drawn = c.drawn(tester, tester.getRect(find::byKey(ValueKey("control"))));

    // Where the ring's blue is.
    int x0 = ringed.width, y0 = ringed.height, x1 = -1, y1 = -1;
    // Bounds of the pixels that are exactly 0x1565C0 in the ringed frame and differ from the plain
    // frame, so any blue already present before the focus is not counted.
    for (int y = 0; y < ringed.height; ++y)
      for (int x = 0; x < ringed.width; ++x)
        if (ringed.at(x, y) == 0x1565C0u && plain.at(x, y) != ringed.at(x, y)) {
          x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        }
    ASSERT_GE(x1, 0) << "no ring";
    // Its outer edge runs round what the control draws, 5 points out, inside the window.
    EXPECT_NEAR(float(x0), std::max(0.f, drawn.x - 5), 1.5f);
    EXPECT_NEAR(float(x1 + 1), std::min(300.f, drawn.right() + 5), 1.5f);
    EXPECT_NEAR(float(y1 + 1), drawn.bottom() + 5, 1.5f);
    // For the top, only a bound is checked: the ring reaches at least as high as what the control
    // draws.
    EXPECT_LE(float(y0), drawn.y);
    // Within 3 points of the control's vertical centre.
    EXPECT_NEAR((float(y0) + float(y1 + 1)) / 2, drawn.center().y, 3.f) << "the ring is not centred on the control";

    // From the background inwards, on the line through the middle: 3 of blue, then 2 of white against the control.
    const int mid = int(drawn.center().y);
    const int edge = int(std::round(drawn.x));
    // Only when 5 pixels fit left of the control, so that the columns indexed below stay inside
    // the picture.
    if (edge >= 5) {
      // For example, with edge 20, columns 15, 16 and 17 are blue and columns 18 and 19 are white.
      for (int x = edge - 5; x < edge - 2; ++x) EXPECT_EQ(ringed.at(x, mid), 0x1565C0u) << "x " << x;
      for (int x = edge - 2; x < edge; ++x) EXPECT_EQ(ringed.at(x, mid), 0xFFFFFFu) << "x " << x;
    }

    // The label is drawn as it is without the ring.
    const Rect labelBox = tester.getRect(find::byText("Survey date"));
    // One pixel wider than the label on each side, so a ring touching the label's side edges is
    // caught as well.
    EXPECT_EQ(ringed.crop(int(labelBox.x) - 1, int(labelBox.y), int(labelBox.right()) + 1, int(labelBox.bottom())),
              plain.crop(int(labelBox.x) - 1, int(labelBox.y), int(labelBox.right()) + 1, int(labelBox.bottom())))
        << "the ring covers the label above";
  }
}

}  // namespace
