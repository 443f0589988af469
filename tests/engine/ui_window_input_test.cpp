// The renderer's handling of window input: bursts of events, fields that refuse an edit, focus moves. The
// events go through the window system's queue (offscreen), as a real window's do.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "engine/render/renderer.h"
#include "engine/testing/widget_tester.h"
#include "engine/ui/ui.h"

using namespace engine::ui;
namespace render = engine::render;

namespace {

SDL_Event keyEvent(Uint32 type, SDL_Keycode sym, SDL_Scancode code, Uint16 mod = 0, Uint8 repeat = 0) {
  SDL_Event e{};
  e.type = type;
  e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  e.key.repeat = repeat;
  e.key.keysym.sym = sym;
  e.key.keysym.scancode = code;
  e.key.keysym.mod = mod;
  return e;
}

SDL_Event textEvent(const std::string& text) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  std::strncpy(e.text.text, text.c_str(), sizeof(e.text.text) - 1);
  return e;
}

// `clicks`: the press's place in a run of clicks, as the window system counts them (2 for a double click).
SDL_Event buttonEvent(Uint32 type, Offset at, Uint8 clicks = 1) {
  SDL_Event e{};
  e.type = type;
  e.button.button = SDL_BUTTON_LEFT;
  e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
  e.button.clicks = clicks;
  e.button.x = int(at.x);
  e.button.y = int(at.y);
  return e;
}

SDL_Event motionEvent(Offset at) {
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.state = SDL_BUTTON_LMASK;
  e.motion.x = int(at.x);
  e.motion.y = int(at.y);
  return e;
}

class WindowInputTest : public ::testing::Test {
 protected:
  // The tester is made here unless the test made it first (for a stream its view needs).
  void start(ViewPtr view) {
    if (!tester) tester = std::make_unique<WidgetTester>();
    tester->pumpWidget(std::move(view));
    // One point per window unit, so events are placed in points.
    renderer = std::make_unique<render::Renderer>(tester->root(),
                                                  render::Renderer::Options{{390, 844}, "test", 1, "offscreen"});
    settle();
  }
  void TearDown() override {
    renderer.reset();
    tester.reset();
  }

  // Everything sent arrives in one go, as a burst of synthetic input does between two frames.
  void send(const std::vector<SDL_Event>& events) {
    for (auto e : events) ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
  }
  void backspaces(std::vector<SDL_Event>& out, int n) {
    for (int i = 0; i < n; ++i) {
      out.push_back(keyEvent(SDL_KEYDOWN, SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE));
      out.push_back(keyEvent(SDL_KEYUP, SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE));
    }
  }
  void typeInto(std::vector<SDL_Event>& out, const std::string& text) {
    for (char c : text) out.push_back(textEvent(std::string(1, c)));
  }

  // Frames as the window's run loop draws them, until the input is handled and nothing more is asked for;
  // false when they do not settle.
  bool settle(int maxFrames = 200) {
    for (int i = 0; i < maxFrames; ++i) {
      renderer->processEvents();
      tester->pump();
      renderer->drawFrame();
      if (!renderer->hasPendingInput() && !tester->root().needsFlush() &&
          SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 0)
        return true;
    }
    return false;
  }

  std::unique_ptr<WidgetTester> tester;
  std::unique_ptr<render::Renderer> renderer;
};

ViewPtr field(const std::string& key, std::shared_ptr<TextEditingController> c, bool readOnly = false,
              std::function<void(const std::string&)> onChanged = {}) {
  return make<TextField>({.controller = std::move(c),
                          .decoration = {.labelText = key},
                          .readOnly = readOnly,
                          .onChanged = std::move(onChanged)},
                         ValueKey(key));
}

TEST_F(WindowInputTest, AnEditTheFieldRefusesIsUndoneInTheEditorAndTheFramesSettle) {
  // As the number control does: a change past what it accepts puts the accepted text back.
  auto c = TextEditingController::create();
  auto accepted = std::make_shared<std::string>();
  std::weak_ptr<TextEditingController> weak = c;
  start(make<Column>({.children = {field("n", c, false, [weak, accepted](const std::string& t) {
                        auto ctl = weak.lock();
                        if (t.size() > 5) {
                          ctl->setText(*accepted);
                          return;
                        }
                        *accepted = t;
                      })}}));
  tester->showKeyboard(find::byKey(ValueKey("n")));
  ASSERT_TRUE(settle());
  std::vector<SDL_Event> typing;
  typeInto(typing, std::string(32, '9'));
  send(typing);
  ASSERT_TRUE(settle()) << "the frames never settle after a refused edit";
  EXPECT_EQ(c->text(), "99999");
  // The editor holds what the field accepted: one Backspace takes one digit of it.
  std::vector<SDL_Event> more;
  backspaces(more, 1);
  typeInto(more, "1");
  send(more);
  ASSERT_TRUE(settle());
  EXPECT_EQ(c->text(), "99991");
}

struct Burst {
  const char* name;
  std::string before;
  std::vector<SDL_Event> (*events)();
  std::string after;
};

class BurstTest : public WindowInputTest, public ::testing::WithParamInterface<Burst> {};

TEST_P(BurstTest, EveryEventOfABurstIsHandledInOrder) {
  auto c = TextEditingController::create(GetParam().before);
  start(make<Column>({.children = {field("f", c)}}));
  tester->showKeyboard(find::byKey(ValueKey("f")));
  ASSERT_TRUE(settle());
  send(GetParam().events());
  ASSERT_TRUE(settle());
  EXPECT_EQ(c->text(), GetParam().after);
}

std::vector<SDL_Event> twelveBackspaces() {
  std::vector<SDL_Event> out;
  for (int i = 0; i < 12; ++i) {
    out.push_back(keyEvent(SDL_KEYDOWN, SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE));
    out.push_back(keyEvent(SDL_KEYUP, SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE));
  }
  return out;
}
std::vector<SDL_Event> heldBackspace() {
  // Pressed, four repeats of the window system while held, released: five characters go.
  std::vector<SDL_Event> out{keyEvent(SDL_KEYDOWN, SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE)};
  for (int i = 0; i < 4; ++i) out.push_back(keyEvent(SDL_KEYDOWN, SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, 0, 1));
  out.push_back(keyEvent(SDL_KEYUP, SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE));
  return out;
}
std::vector<SDL_Event> typingAndErasing() {
  // Text, a Backspace, text again, a Backspace: each takes the character typed just before it.
  std::vector<SDL_Event> out;
  for (const char* t : {"x", "y"}) out.push_back(textEvent(t));
  out.push_back(keyEvent(SDL_KEYDOWN, SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE));
  out.push_back(textEvent("z"));
  out.push_back(keyEvent(SDL_KEYUP, SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE));
  out.push_back(textEvent("w"));
  out.push_back(keyEvent(SDL_KEYDOWN, SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE));
  out.push_back(keyEvent(SDL_KEYUP, SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE));
  return out;
}
// A key pressed and released, with modifiers held.
void tap(std::vector<SDL_Event>& out, SDL_Keycode sym, SDL_Scancode code, Uint16 mod = 0) {
  out.push_back(keyEvent(SDL_KEYDOWN, sym, code, mod));
  out.push_back(keyEvent(SDL_KEYUP, sym, code, mod));
}
void typed(std::vector<SDL_Event>& out, const std::string& text) {
  for (char c : text) out.push_back(textEvent(std::string(1, c)));
}
std::vector<SDL_Event> selectAllAndType() {
  std::vector<SDL_Event> out;
  tap(out, SDLK_a, SDL_SCANCODE_A, KMOD_LCTRL);
  typed(out, "new@example.com");
  return out;
}
std::vector<SDL_Event> shiftHomeAndType() {
  // One step left, then Shift+Home selects what is before the cursor.
  std::vector<SDL_Event> out;
  tap(out, SDLK_LEFT, SDL_SCANCODE_LEFT);
  tap(out, SDLK_HOME, SDL_SCANCODE_HOME, KMOD_LSHIFT);
  typed(out, "X");
  return out;
}
std::vector<SDL_Event> shiftLeftAndBackspace() {
  std::vector<SDL_Event> out;
  for (int i = 0; i < 2; ++i) tap(out, SDLK_LEFT, SDL_SCANCODE_LEFT, KMOD_LSHIFT);
  tap(out, SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE);
  return out;
}
std::vector<SDL_Event> shiftEndFromTheStartAndType() {
  std::vector<SDL_Event> out;
  tap(out, SDLK_HOME, SDL_SCANCODE_HOME);
  tap(out, SDLK_RIGHT, SDL_SCANCODE_RIGHT);
  tap(out, SDLK_END, SDL_SCANCODE_END, KMOD_LSHIFT);
  typed(out, "Z");
  return out;
}
std::vector<SDL_Event> cutAndPasteAtTheStart() {
  // "def" selected and cut, pasted at the start, and pasted again at the end.
  std::vector<SDL_Event> out;
  for (int i = 0; i < 3; ++i) tap(out, SDLK_LEFT, SDL_SCANCODE_LEFT, KMOD_LSHIFT);
  tap(out, SDLK_x, SDL_SCANCODE_X, KMOD_LCTRL);
  tap(out, SDLK_HOME, SDL_SCANCODE_HOME);
  tap(out, SDLK_v, SDL_SCANCODE_V, KMOD_LCTRL);
  tap(out, SDLK_END, SDL_SCANCODE_END);
  tap(out, SDLK_v, SDL_SCANCODE_V, KMOD_LCTRL);
  return out;
}
std::vector<SDL_Event> copyAndPasteOverTheSelection() {
  std::vector<SDL_Event> out;
  tap(out, SDLK_HOME, SDL_SCANCODE_HOME);
  for (int i = 0; i < 2; ++i) tap(out, SDLK_RIGHT, SDL_SCANCODE_RIGHT, KMOD_LSHIFT);
  tap(out, SDLK_c, SDL_SCANCODE_C, KMOD_LCTRL);
  tap(out, SDLK_END, SDL_SCANCODE_END);
  tap(out, SDLK_LEFT, SDL_SCANCODE_LEFT, KMOD_LSHIFT);
  tap(out, SDLK_v, SDL_SCANCODE_V, KMOD_LCTRL);
  return out;
}
std::vector<SDL_Event> wordKeys() {
  // Ctrl+Backspace takes the last word, Ctrl+Left goes to the start of the one before, Delete takes a letter.
  std::vector<SDL_Event> out;
  tap(out, SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, KMOD_LCTRL);
  tap(out, SDLK_LEFT, SDL_SCANCODE_LEFT, KMOD_LCTRL);
  tap(out, SDLK_DELETE, SDL_SCANCODE_DELETE);
  return out;
}
std::vector<SDL_Event> cursorKeys() {
  // Two steps left, a character, End, a character.
  std::vector<SDL_Event> out;
  for (int i = 0; i < 2; ++i) {
    out.push_back(keyEvent(SDL_KEYDOWN, SDLK_LEFT, SDL_SCANCODE_LEFT));
    out.push_back(keyEvent(SDL_KEYUP, SDLK_LEFT, SDL_SCANCODE_LEFT));
  }
  out.push_back(textEvent("-"));
  out.push_back(keyEvent(SDL_KEYDOWN, SDLK_END, SDL_SCANCODE_END));
  out.push_back(keyEvent(SDL_KEYUP, SDLK_END, SDL_SCANCODE_END));
  out.push_back(textEvent("!"));
  return out;
}

INSTANTIATE_TEST_SUITE_P(
    Bursts, BurstTest,
    ::testing::Values(Burst{"TwelveBackspaces", "abcdefghijklmnop", twelveBackspaces, "abcd"},
                      Burst{"HeldBackspace", "abcdefgh", heldBackspace, "abc"},
                      Burst{"TypingAndErasing", "ab", typingAndErasing, "abxz"},
                      Burst{"CursorKeys", "abcd", cursorKeys, "ab-cd!"},
                      Burst{"SelectAllAndType", "wrong@example", selectAllAndType, "new@example.com"},
                      Burst{"ShiftHomeAndType", "abcdef", shiftHomeAndType, "Xf"},
                      Burst{"ShiftLeftAndBackspace", "abcdef", shiftLeftAndBackspace, "abcd"},
                      Burst{"ShiftEndFromTheStartAndType", "abcdef", shiftEndFromTheStartAndType, "aZ"},
                      Burst{"CutAndPasteAtTheStart", "abcdef", cutAndPasteAtTheStart, "defabcdef"},
                      Burst{"CopyAndPasteOverTheSelection", "abcdef", copyAndPasteOverTheSelection, "abcdeab"},
                      Burst{"WordKeys", "one two three", wordKeys, "one wo "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowInputTest, TabAndShiftTabMoveTheFocusThroughTheEditableFieldsAndTypingFollowsAtOnce) {
  auto a = TextEditingController::create(), b = TextEditingController::create(),
       fixed = TextEditingController::create("fixed"), d = TextEditingController::create();
  start(make<Column>(
      {.children = {field("a", a), field("b", b), field("fixed", fixed, /*readOnly=*/true), field("d", d)}}));
  auto focusedKey = [&]() -> std::string {
    Element* f = tester->root().focusedField();
    for (const char* k : {"a", "b", "fixed", "d"})
      if (f == &tester->element(find::byKey(ValueKey(k)))) return k;
    return f ? "?" : "";
  };
  // Each Tab is followed at once by what is typed into the field it reached.
  send({keyEvent(SDL_KEYDOWN, SDLK_TAB, SDL_SCANCODE_TAB), keyEvent(SDL_KEYUP, SDLK_TAB, SDL_SCANCODE_TAB),
        textEvent("1"), keyEvent(SDL_KEYDOWN, SDLK_TAB, SDL_SCANCODE_TAB),
        keyEvent(SDL_KEYUP, SDLK_TAB, SDL_SCANCODE_TAB), textEvent("2"),
        keyEvent(SDL_KEYDOWN, SDLK_TAB, SDL_SCANCODE_TAB), keyEvent(SDL_KEYUP, SDLK_TAB, SDL_SCANCODE_TAB),
        textEvent("4")});
  ASSERT_TRUE(settle());
  EXPECT_EQ(a->text(), "1");
  EXPECT_EQ(b->text(), "2");
  EXPECT_EQ(fixed->text(), "fixed");  // read-only: passed over
  EXPECT_EQ(d->text(), "4");
  EXPECT_EQ(focusedKey(), "d");
  send({keyEvent(SDL_KEYDOWN, SDLK_TAB, SDL_SCANCODE_TAB), keyEvent(SDL_KEYUP, SDLK_TAB, SDL_SCANCODE_TAB)});
  ASSERT_TRUE(settle());
  EXPECT_EQ(focusedKey(), "a");  // round from the last to the first
  send({keyEvent(SDL_KEYDOWN, SDLK_TAB, SDL_SCANCODE_TAB, KMOD_LSHIFT),
        keyEvent(SDL_KEYUP, SDLK_TAB, SDL_SCANCODE_TAB, KMOD_LSHIFT), textEvent("!")});
  ASSERT_TRUE(settle());
  EXPECT_EQ(focusedKey(), "d");
  EXPECT_EQ(d->text(), "4!");
  // Return keeps what it did: the keyboard goes away.
  send(
      {keyEvent(SDL_KEYDOWN, SDLK_RETURN, SDL_SCANCODE_RETURN), keyEvent(SDL_KEYUP, SDLK_RETURN, SDL_SCANCODE_RETURN)});
  ASSERT_TRUE(settle());
  EXPECT_EQ(focusedKey(), "");
}

TEST_F(WindowInputTest, TheFirstClickOnAFieldThatScrollsIntoViewTakesTheTypingThatFollows) {
  // A field low on a scrolling page: focusing it scrolls it above the (tester's phone) keyboard.
  auto top = TextEditingController::create(), low = TextEditingController::create();
  start(make<ListView>(
      {.children = {make<SizedBox>({.height = 300.f}), field("top", top), make<SizedBox>({.height = 200.f}),
                    field("low", low), make<SizedBox>({.height = 600.f})}}));
  Rect before = tester->getRect(find::byKey(ValueKey("low")));
  Offset click{before.x + 40, before.y + before.height / 2};
  std::vector<SDL_Event> burst{buttonEvent(SDL_MOUSEBUTTONDOWN, click), buttonEvent(SDL_MOUSEBUTTONUP, click)};
  typeInto(burst, "seen");
  send(burst);
  ASSERT_TRUE(settle());
  EXPECT_LT(tester->getRect(find::byKey(ValueKey("low"))).y, before.y) << "the page did not scroll the field up";
  EXPECT_EQ(low->text(), "seen");
  // A click on the other field moves the focus with one click, and its typing goes there.
  Rect other = tester->getRect(find::byKey(ValueKey("top")));
  ASSERT_GT(other.bottom(), 0) << "the first field scrolled out of the screen";
  Offset second{other.x + 40, other.y + other.height / 2};
  std::vector<SDL_Event> next{buttonEvent(SDL_MOUSEBUTTONDOWN, second), buttonEvent(SDL_MOUSEBUTTONUP, second)};
  typeInto(next, "ok");
  send(next);
  ASSERT_TRUE(settle());
  EXPECT_EQ(top->text(), "ok");
  EXPECT_EQ(low->text(), "seen");
}

TEST_F(WindowInputTest, CopyAndCutGoThroughTheDesktopsClipboardAndNeverTakeAHiddenText) {
  auto plain = TextEditingController::create("visible text"), hidden = TextEditingController::create("secret");
  start(make<Column>({.children = {field("plain", plain),
                                   make<TextField>({.controller = hidden, .obscureText = true}, ValueKey("hidden"))}}));
  tester->showKeyboard(find::byKey(ValueKey("plain")));
  ASSERT_TRUE(settle());
  std::vector<SDL_Event> copy;
  tap(copy, SDLK_a, SDL_SCANCODE_A, KMOD_LCTRL);
  tap(copy, SDLK_c, SDL_SCANCODE_C, KMOD_LCTRL);
  send(copy);
  ASSERT_TRUE(settle());
  char* got = SDL_GetClipboardText();
  EXPECT_STREQ(got, "visible text");
  SDL_free(got);

  tester->showKeyboard(find::byKey(ValueKey("hidden")));
  ASSERT_TRUE(settle());
  std::vector<SDL_Event> steal;
  tap(steal, SDLK_a, SDL_SCANCODE_A, KMOD_LCTRL);
  tap(steal, SDLK_c, SDL_SCANCODE_C, KMOD_LCTRL);
  tap(steal, SDLK_x, SDL_SCANCODE_X, KMOD_LCTRL);
  send(steal);
  ASSERT_TRUE(settle());
  got = SDL_GetClipboardText();
  EXPECT_STREQ(got, "visible text") << "the hidden text reached the clipboard";
  SDL_free(got);
  EXPECT_EQ(hidden->text(), "secret") << "a cut took the hidden text away";
  // The selection is there all the same: typing replaces it, and a paste puts the clipboard in.
  std::vector<SDL_Event> replace;
  typed(replace, "new-");
  tap(replace, SDLK_v, SDL_SCANCODE_V, KMOD_LCTRL);
  send(replace);
  ASSERT_TRUE(settle());
  EXPECT_EQ(hidden->text(), "new-visible text");
}

TEST_F(WindowInputTest, AClickInTheFocusedFieldPutsTheCursorWhereItLands) {
  auto c = TextEditingController::create("abcdef");
  start(make<Column>({.children = {field("f", c)}}));
  tester->showKeyboard(find::byKey(ValueKey("f")));
  ASSERT_TRUE(settle());
  Rect r = tester->getRect(find::byKey(ValueKey("f")));
  // At the start of the text, then past its end.
  for (auto [x, typedText, after] : {std::tuple{r.x + 1, ">", ">abcdef"}, std::tuple{r.right() - 2, "<", ">abcdef<"}}) {
    Offset at{x, r.y + r.height / 2};
    std::vector<SDL_Event> burst{buttonEvent(SDL_MOUSEBUTTONDOWN, at), buttonEvent(SDL_MOUSEBUTTONUP, at)};
    typed(burst, typedText);
    send(burst);
    ASSERT_TRUE(settle());
    EXPECT_EQ(c->text(), after);
  }
}

// Where a field's text reaches the end of `prefix`, halfway down the field; `inside` moves into the next
// character.
Offset pointAfter(WidgetTester& tester, const std::string& key, const std::string& prefix, float inside = 1) {
  auto& state = tester.state<TextFieldState>(find::byKey(ValueKey(key)));
  TextMeasurer& measurer = tester.root().textMeasurer();
  const Rect r = tester.getRect(find::byKey(ValueKey(key)));
  return {r.x + measurer.measure(measurer.font(state.resolvedStyle()), prefix) + inside, r.y + r.height / 2};
}

// A run of clicks at one place, counted as the window system counts them.
void clicks(std::vector<SDL_Event>& out, Offset at, int count) {
  for (int n = 1; n <= count; ++n) {
    out.push_back(buttonEvent(SDL_MOUSEBUTTONDOWN, at, Uint8(n)));
    out.push_back(buttonEvent(SDL_MOUSEBUTTONUP, at, Uint8(n)));
  }
}
void shiftClick(std::vector<SDL_Event>& out, Offset at) {
  out.push_back(keyEvent(SDL_KEYDOWN, SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, KMOD_LSHIFT));
  clicks(out, at, 1);
  out.push_back(keyEvent(SDL_KEYUP, SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, 0));
}
void dragAcross(std::vector<SDL_Event>& out, Offset from, Offset to) {
  out.push_back(buttonEvent(SDL_MOUSEBUTTONDOWN, from));
  for (int i = 1; i <= 5; ++i) out.push_back(motionEvent(from + (to - from) * (float(i) / 5)));
  out.push_back(buttonEvent(SDL_MOUSEBUTTONUP, to));
}

TEST_F(WindowInputTest, TheMouseSelectsByDragDoubleAndTripleClickAndExtendsBySelectionWithShiftClick) {
  auto c = TextEditingController::create("alpha beta gamma");
  start(make<Column>({.children = {field("f", c)}}));
  tester->showKeyboard(find::byKey(ValueKey("f")));
  ASSERT_TRUE(settle());
  struct Step {
    const char* what;
    std::function<void(std::vector<SDL_Event>&)> events;
    TextSelection selected;
  };
  const std::vector<Step> steps = {
      {"a double click in \"beta\"", [&](auto& out) { clicks(out, pointAfter(*tester, "f", "alpha b"), 2); }, {6, 10}},
      {"a triple click", [&](auto& out) { clicks(out, pointAfter(*tester, "f", "alpha b"), 3); }, {0, 16}},
      {"a click after \"alpha\" and a Shift+click in \"gamma\"",
       [&](auto& out) {
         clicks(out, pointAfter(*tester, "f", "alpha", 0), 1);
         shiftClick(out, pointAfter(*tester, "f", "alpha beta g"));
       },
       {5, 12}},
      {"a Shift+click back to the start", [&](auto& out) { shiftClick(out, pointAfter(*tester, "f", "")); }, {5, 0}},
      {"a drag from inside \"alpha\" to inside \"beta\"",
       [&](auto& out) { dragAcross(out, pointAfter(*tester, "f", "al"), pointAfter(*tester, "f", "alpha bet")); },
       {2, 9}},
  };
  for (const auto& step : steps) {
    std::vector<SDL_Event> burst;
    step.events(burst);
    send(burst);
    ASSERT_TRUE(settle()) << step.what;
    EXPECT_EQ(c->selection(), step.selected) << step.what;
  }
  // What is typed takes the place of the selection, in the same burst as the drag that made it.
  std::vector<SDL_Event> burst;
  dragAcross(burst, pointAfter(*tester, "f", "alpha beta gamma", 30), pointAfter(*tester, "f", "alpha b"));
  typed(burst, "ig");
  send(burst);
  ASSERT_TRUE(settle());
  EXPECT_EQ(c->text(), "alpha big");
}

TEST_F(WindowInputTest, ADoubleClickSelectsTheRunOfLettersSpacesOrMarksUnderThePointer) {
  // "Zoë Ørsted — 東京 Pty": letters of two and three bytes, a dash, spaces.
  const std::string text = "Zo\xC3\xAB \xC3\x98rsted \xE2\x80\x94 \xE6\x9D\xB1\xE4\xBA\xAC Pty";
  auto c = TextEditingController::create(text);
  start(make<Column>({.children = {field("f", c)}}));
  tester->showKeyboard(find::byKey(ValueKey("f")));
  ASSERT_TRUE(settle());
  struct Case {
    size_t inCharacterAt;  // the byte offset of the character clicked, in its middle
    TextSelection word;
  };
  for (const auto& k : std::vector<Case>{{1, {0, 4}},
                                         {2, {0, 4}},
                                         {5, {5, 12}},
                                         {12, {12, 13}},
                                         {13, {13, 16}},
                                         {20, {17, 23}},
                                         {26, {24, 27}},
                                         {27, {24, 27}}}) {
    // The middle of the character, or past the end of the text.
    Offset at = pointAfter(*tester, "f", text.substr(0, k.inCharacterAt), 0);
    if (k.inCharacterAt < text.size()) {
      const auto lead = static_cast<unsigned char>(text[k.inCharacterAt]);
      const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : 3;
      at.x = (at.x + pointAfter(*tester, "f", text.substr(0, k.inCharacterAt + length), 0).x) / 2;
    } else {
      at.x += 12;
    }
    std::vector<SDL_Event> burst;
    clicks(burst, at, 2);
    send(burst);
    ASSERT_TRUE(settle());
    EXPECT_EQ(c->selection(), k.word) << "a double click at byte " << k.inCharacterAt;
    // One click puts the cursor back, so the next run of clicks starts anew.
    std::vector<SDL_Event> reset;
    clicks(reset, pointAfter(*tester, "f", ""), 1);
    send(reset);
    ASSERT_TRUE(settle());
  }
}

TEST_F(WindowInputTest, AHiddenTextIsSelectedByTheMouseButNeverCopiedOrCutOut) {
  auto plain = TextEditingController::create("visible"), hidden = TextEditingController::create("two words");
  start(make<Column>({.children = {field("plain", plain),
                                   make<TextField>({.controller = hidden, .obscureText = true}, ValueKey("hidden"))}}));
  tester->showKeyboard(find::byKey(ValueKey("plain")));
  ASSERT_TRUE(settle());
  std::vector<SDL_Event> copy;
  tap(copy, SDLK_a, SDL_SCANCODE_A, KMOD_LCTRL);
  tap(copy, SDLK_c, SDL_SCANCODE_C, KMOD_LCTRL);
  send(copy);
  ASSERT_TRUE(settle());
  tester->showKeyboard(find::byKey(ValueKey("hidden")));
  ASSERT_TRUE(settle());
  const Rect r = tester->getRect(find::byKey(ValueKey("hidden")));
  const Offset middle{r.x + 20, r.y + r.height / 2};
  // A double click in a hidden text selects all of it: where its words end is not shown.
  std::vector<SDL_Event> steal;
  clicks(steal, middle, 2);
  tap(steal, SDLK_c, SDL_SCANCODE_C, KMOD_LCTRL);
  send(steal);
  ASSERT_TRUE(settle());
  EXPECT_EQ(hidden->selection(), (TextSelection{0, 9}));
  // A drag over the first three of its bullets selects three characters.
  const std::string bullets = "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2";
  std::vector<SDL_Event> dragged;
  dragAcross(dragged, {r.x + 1, middle.y}, pointAfter(*tester, "hidden", bullets));
  send(dragged);
  ASSERT_TRUE(settle());
  EXPECT_EQ(hidden->selection(), (TextSelection{0, 3}));
  std::vector<SDL_Event> cut;
  tap(cut, SDLK_x, SDL_SCANCODE_X, KMOD_LCTRL);
  send(cut);
  ASSERT_TRUE(settle());
  char* got = SDL_GetClipboardText();
  EXPECT_STREQ(got, "visible") << "the hidden text reached the clipboard";
  SDL_free(got);
  EXPECT_EQ(hidden->text(), "two words");
}

// A control that keeps its text in a record of its own and makes the field a new controller from it at every
// rebuild, which each change asks for (as the form's compound controls do).
class RecordEditor : public StatefulView {
 public:
  struct Props {
    std::shared_ptr<std::string> record;
  };
  explicit RecordEditor(Props p) : props(std::move(p)) {}
  Props props;
  class RecordEditorState : public StateOf<RecordEditor> {
   public:
    ViewPtr build(BuildContext&) override {
      auto record = widget().props.record;
      return make<Column>({.children = {make<TextField>(
                               {.controller = TextEditingController::create(*record),
                                .onChanged = [this, record](const std::string& t) { setState([&] { *record = t; }); }},
                               ValueKey("record"))}});
    }
  };
  std::unique_ptr<State> createState() const override { return std::make_unique<RecordEditorState>(); }
};

TEST_F(WindowInputTest, AControlThatRebuildsItsFieldAtEveryChangeKeepsEveryKeyAndTheCursor) {
  auto record = std::make_shared<std::string>();
  start(make<RecordEditor>({record}));
  tester->showKeyboard(find::byKey(ValueKey("record")));
  ASSERT_TRUE(settle());
  // In one burst, and then one key a frame.
  std::vector<SDL_Event> burst;
  typed(burst, "Membrane intact");
  send(burst);
  ASSERT_TRUE(settle());
  EXPECT_EQ(*record, "Membrane intact");
  for (const char* t : {" ", "e", "v", "e", "r", "y"}) {
    send({textEvent(t)});
    ASSERT_TRUE(settle());
  }
  EXPECT_EQ(*record, "Membrane intact every");
  // The cursor stays where the keys put it across the rebuilds: the letters go in the middle, in order.
  std::vector<SDL_Event> middle;
  for (int i = 0; i < 6; ++i) tap(middle, SDLK_LEFT, SDL_SCANCODE_LEFT);
  typed(middle, "ly");
  tap(middle, SDLK_RIGHT, SDL_SCANCODE_RIGHT);
  typed(middle, "!");
  send(middle);
  ASSERT_TRUE(settle());
  EXPECT_EQ(*record, "Membrane intactly !every");
}

// Two presses of a control that starts work, in one burst: the first one's work shows (as sign-in's Login does,
// through a stream that puts a spinner in the button's place) before the second is handled, so it acts once.
struct DoublePress {
  const char* name;
  std::vector<SDL_Event> (*events)(Offset button);
};

class DoublePressTest : public WindowInputTest, public ::testing::WithParamInterface<DoublePress> {};

TEST_P(DoublePressTest, TwoPressesOfAControlInOneBurstActOnce) {
  auto presses = std::make_shared<int>(0);
  tester = std::make_unique<WidgetTester>();
  auto busy = engine::StreamController<bool>::broadcast();
  const ValueKey buttonKey("login");
  auto button = make<GestureDetector>({sizedBox(150, 48, text("Login")),
                                       [presses, busy] {
                                         ++*presses;
                                         busy.add(true);
                                       }},
                                      buttonKey);
  start(make<Center>({make<StreamBuilder<bool>>(
      {busy.stream(), false, [button](BuildContext&, const AsyncSnapshot<bool>& state) -> ViewPtr {
         return state.data.value_or(false) ? text("Signing in") : ViewPtr(button);
       }})}));
  const Rect r = tester->getRect(find::byKey(buttonKey));
  send(GetParam().events({r.x + r.width / 2, r.y + r.height / 2}));
  ASSERT_TRUE(settle());
  EXPECT_EQ(*presses, 1);
  EXPECT_TRUE(tester->exists(find::byText("Signing in")));
}

std::vector<SDL_Event> focusAndPress(SDL_Keycode first, SDL_Scancode firstCode, SDL_Keycode second,
                                     SDL_Scancode secondCode) {
  std::vector<SDL_Event> out;
  tap(out, SDLK_TAB, SDL_SCANCODE_TAB);
  tap(out, first, firstCode);
  tap(out, second, secondCode);
  return out;
}

INSTANTIATE_TEST_SUITE_P(
    Presses, DoublePressTest,
    ::testing::Values(
        DoublePress{
            "SpaceTwice",
            [](Offset) { return focusAndPress(SDLK_SPACE, SDL_SCANCODE_SPACE, SDLK_SPACE, SDL_SCANCODE_SPACE); }},
        DoublePress{
            "ReturnThenSpace",
            [](Offset) { return focusAndPress(SDLK_RETURN, SDL_SCANCODE_RETURN, SDLK_SPACE, SDL_SCANCODE_SPACE); }},
        DoublePress{"TwoClicks",
                    [](Offset at) {
                      return std::vector<SDL_Event>{
                          buttonEvent(SDL_MOUSEBUTTONDOWN, at), buttonEvent(SDL_MOUSEBUTTONUP, at),
                          buttonEvent(SDL_MOUSEBUTTONDOWN, at), buttonEvent(SDL_MOUSEBUTTONUP, at)};
                    }},
        DoublePress{
            "AClickThenSpace",
            [](Offset at) {
              std::vector<SDL_Event> out{buttonEvent(SDL_MOUSEBUTTONDOWN, at), buttonEvent(SDL_MOUSEBUTTONUP, at)};
              tap(out, SDLK_TAB, SDL_SCANCODE_TAB);
              tap(out, SDLK_SPACE, SDL_SCANCODE_SPACE);
              return out;
            }}),
    [](const auto& info) { return std::string(info.param.name); });

// Space presses the focused control, and the space character the same key brings is not typed: here the
// control puts the keyboard in a field, which then takes only what is typed after it.
TEST_F(WindowInputTest, TheSpaceThatPressesAControlIsNotTypedIntoTheFieldItFocuses) {
  auto c = TextEditingController::create();
  const ValueKey buttonKey("edit");
  auto focusField = [this] { tester->state<TextFieldState>(find::byKey(ValueKey("f"))).requestFocus(); };
  start(make<Column>(
      {.children = {make<GestureDetector>({sizedBox(150, 48, text("Edit")), focusField}, buttonKey), field("f", c)}}));
  std::vector<SDL_Event> burst;
  tap(burst, SDLK_TAB, SDL_SCANCODE_TAB);
  burst.push_back(keyEvent(SDL_KEYDOWN, SDLK_SPACE, SDL_SCANCODE_SPACE));
  burst.push_back(textEvent(" "));
  burst.push_back(keyEvent(SDL_KEYUP, SDLK_SPACE, SDL_SCANCODE_SPACE));
  typed(burst, "x y");
  send(burst);
  ASSERT_TRUE(settle());
  EXPECT_TRUE(tester->keyboardVisible());
  EXPECT_EQ(c->text(), "x y");
}

TEST(KeyboardInsetTest, TheWindowsTreeHasNoKeyboardInsetAndTheTestersPhoneHasOne) {
  auto c = TextEditingController::create();
  WidgetTester tester;
  tester.pumpWidget(make<Column>({.children = {field("f", c)}}));
  tester.showKeyboard(find::byKey(ValueKey("f")));
  tester.pump();
  EXPECT_EQ(tester.root().mediaQuery().viewInsets.bottom, WidgetTester::kPhoneKeyboardHeight);

  ViewRoot window(tester.root().backends());
  window.attach(make<Column>({.children = {field("g", c)}}));
  ASSERT_TRUE(window.moveFocus(1));
  window.flush();
  EXPECT_TRUE(window.keyboardVisible());
  EXPECT_EQ(window.mediaQuery().viewInsets.bottom, 0);
  window.detach();
}

}  // namespace
