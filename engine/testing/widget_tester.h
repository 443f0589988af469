#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "engine/runtime/clock.h"
#include "engine/runtime/event_loop.h"
#include "engine/ui/basic_views.h"
#include "engine/ui/view_root.h"

namespace engine::ui {

// Picks elements of what is on screen (routes hidden under an opaque one are left out).
class Finder {
 public:
  Finder(std::string description, std::function<bool(const Element&)> match);
  std::vector<Element*> evaluate(Element& root) const;
  const std::string& description() const { return description_; }
  Finder first() const { return at(0); }
  Finder at(size_t index) const;
  // Elements that match and lie below an element of `ancestor`.
  Finder below(const Finder& ancestor) const;

 private:
  std::string description_;
  std::function<bool(const Element&)> match_;
  std::function<std::vector<Element*>(Element&, std::vector<Element*>)> refine_;
};

namespace find {
Finder byKey(const Key& key);
Finder byText(const std::string& text);
Finder byIcon(IconData icon);
Finder byTypeInfo(const std::type_info& type, std::string name);
template <class V>
Finder byType() {
  return byTypeInfo(typeid(V), typeid(V).name());
}
// Elements matching `matching` below an element matching `of`.
Finder descendant(const Finder& of, const Finder& matching);
}  // namespace find

// Drives a view tree in tests: a fake clock, pumped frames, taps and typing through the
// same layout and hit tests the renderer uses.
class WidgetTester {
 public:
  // Backends not given are the renderer's (its own font registry, decoder and encoder); tests of network images
  // hand in a loader.
  explicit WidgetTester(Size screen = {390, 844}, Backends backends = {});
  ~WidgetTester();
  // The on-screen keyboard's height while a field has focus, as on a phone.
  static constexpr float kPhoneKeyboardHeight = 300;

  EventLoop& loop() { return *loop_; }
  FakeClock& clock() { return *clock_; }
  ViewRoot& root() { return *root_; }

  void pumpWidget(ViewPtr view);
  // Moves the fake clock (firing due timers), runs what is ready and lays out.
  void pump(Duration d = Duration(0));
  // Pumps until nothing is left to build or run now (time does not move).
  void pumpAndSettle();
  // For real I/O: waits (in real time, at most `limit`) until the condition holds. The default limit
  // only ends a hang: it is far above what any run needs, so that a slow machine never fails a test.
  bool pumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::minutes(3));

  std::vector<Element*> elements(const Finder& f);
  Element& element(const Finder& f);
  size_t count(const Finder& f) { return elements(f).size(); }
  bool exists(const Finder& f) { return !elements(f).empty(); }
  template <class V>
  const V& widget(const Finder& f) {
    auto* v = dynamic_cast<const V*>(&element(f).view());
    if (!v) throw std::logic_error("Found element is not a " + std::string(typeid(V).name()));
    return *v;
  }
  template <class S>
  S& state(const Finder& f) {
    for (Element* e : elements(f))
      for (Element* a = e; a; a = a->parent())
        if (auto* s = dynamic_cast<S*>(a->stateBase())) return *s;
    throw std::logic_error("No state of that type for " + f.description());
  }
  Rect getRect(const Finder& f) { return element(f).globalRect(); }

  void tap(const Finder& f);
  void tapAt(Offset p);
  void drag(const Finder& f, Offset delta);
  void dragFrom(Offset start, Offset delta);
  // Focuses the field and replaces its text, as typing would (the input filter applies).
  void enterText(const Finder& f, const std::string& text);
  void showKeyboard(const Finder& f);
  void hideKeyboard();
  bool keyboardVisible() { return root_->keyboardVisible(); }
  // A key the view tree acts on (Tab, Space, Return, Escape, the arrows), as the window hands it over; then a
  // pump. False when nothing used it.
  bool sendKey(KeyCode key, bool shift = false);
  // What has the keyboard (a text field or a control), or nothing.
  Element* focused() { return root_->focusedElement(); }
  // Whether `f`'s first element has the keyboard, or lies inside what has it (a button's text).
  bool hasFocus(const Finder& f);

  // A text picture of what is on screen.
  std::string dumpTree();
  // Where each timer still pending was created.
  std::vector<std::string> pendingTimers() { return loop_->pendingTimers(); }
  // Draws the screen through the offscreen renderer and writes a PNG of `density` pixels per point (the faces are
  // baked for it from then on, and text is measured again). `videoDriver` is the renderer's (see
  // render::Renderer::Options::videoDriver).
  bool screenshot(const std::string& path, float density = 2, const std::string& videoDriver = "offscreen");

 private:
  class TextFieldState& fieldState(const Finder& f);
  std::shared_ptr<FakeClock> clock_;
  std::unique_ptr<EventLoop> ownLoop_;
  EventLoop* loop_;
  std::unique_ptr<ViewRoot> root_;
};

}  // namespace engine::ui
