/*
 * Finds elements in a laid-out view tree and drives that tree for tests. A Finder walks the
 * onstage elements with its match predicate, then passes the hits through a chain of refine steps
 * added by at() and below(), each wrapping the one before. WidgetTester runs the tree on a
 * fake-clock event loop, either the current one or one of its own. Each query flushes the root
 * first, so it sees an up-to-date layout. Input goes through the root's pointer and key entry
 * points, as a window's would.
 */
#include "engine/testing/widget_tester.h"

#include <cxxabi.h>

#include <sstream>
#include <thread>

#include "engine/render/codecs.h"
#include "engine/render/renderer.h"
#include "engine/ui/text_field.h"

namespace engine::ui {

namespace {
// Depth-first and pre-order, so results come in tree order; an offstage element cuts off its whole
// subtree.
void collect(Element& e, const std::function<bool(const Element&)>& match, std::vector<Element*>& out) {
  if (e.view().isOffstage(e)) return;
  if (match(e)) out.push_back(&e);
  for (auto& c : e.children()) collect(*c, match, out);
}

// The walk starts at e's parent, so an element never counts as below itself.
bool isBelow(const Element& e, const std::vector<Element*>& ancestors) {
  for (Element* a = e.parent(); a; a = a->parent())
    for (Element* x : ancestors)
      if (x == a) return true;
  return false;
}
}  // namespace

Finder::Finder(std::string description, std::function<bool(const Element&)> match)
    : description_(std::move(description)), match_(std::move(match)) {}

std::vector<Element*> Finder::evaluate(Element& root) const {
  std::vector<Element*> out;
  collect(root, match_, out);
  if (refine_) out = refine_(root, std::move(out));
  return out;
}

Finder Finder::at(size_t index) const {
  Finder f = *this;
  auto prev = refine_;
  f.description_ = description_ + " [" + std::to_string(index) + "]";
  // The previous refine runs first, so chained calls apply in the order written:
  // byText("a").below(x).at(1) takes the second match under x. An index out of range gives no
  // elements rather than an error.
  f.refine_ = [prev, index](Element& root, std::vector<Element*> found) {
    if (prev) found = prev(root, std::move(found));
    if (index >= found.size()) return std::vector<Element*>{};
    return std::vector<Element*>{found[index]};
  };
  return f;
}

Finder Finder::below(const Finder& ancestor) const {
  Finder f = *this;
  auto prev = refine_;
  f.description_ = description_ + " below " + ancestor.description();
  // The ancestor finder is captured by value and evaluated again against the same root on each
  // evaluate, so it follows changes in the tree.
  f.refine_ = [prev, ancestor](Element& root, std::vector<Element*> found) {
    if (prev) found = prev(root, std::move(found));
    auto anc = ancestor.evaluate(root);
    std::vector<Element*> out;
    for (Element* e : found)
      if (isBelow(*e, anc)) out.push_back(e);
    return out;
  };
  return f;
}

namespace find {
Finder byKey(const Key& key) {
  return Finder("key " + key.describe(), [key](const Element& e) { return e.view().key == key; });
}
Finder byText(const std::string& t) {
  return Finder("text \"" + t + "\"", [t](const Element& e) {
    if (auto* v = dynamic_cast<const Text*>(&e.view())) return v->props.data == t;
    if (dynamic_cast<const TextField*>(&e.view()) && e.stateBase())
      return static_cast<TextFieldState*>(e.stateBase())->controller().text() == t;
    return false;
  });
}
Finder byIcon(IconData icon) {
  return Finder("icon", [icon](const Element& e) {
    auto* v = dynamic_cast<const Icon*>(&e.view());
    return v && v->props.icon == icon;
  });
}
Finder byTypeInfo(const std::type_info& type, std::string name) {
  int status = 0;
  // type_info::name is a mangled name; demangling it only makes the description readable, and a
  // failed demangle keeps the raw name.
  char* d = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
  std::string readable = status == 0 && d ? d : std::move(name);
  std::free(d);
  // typeid compares the exact dynamic type of the view, so a subclass of the searched type does
  // not match.
  return Finder("type " + readable, [&type](const Element& e) { return typeid(e.view()) == type; });
}
// The same as below() with the two finders turned round.
Finder descendant(const Finder& of, const Finder& matching) { return matching.below(of); }
}  // namespace find

WidgetTester::WidgetTester(Size screen, Backends backends) {
  EventLoop* current = EventLoop::currentOrNull();
  // Reusing a current fake-clock loop lets the test and the tester share one clock; clock_ is set
  // only when the tester makes its own loop.
  if (current && current->fakeClock()) {
    loop_ = current;
  } else {
    clock_ = std::make_shared<FakeClock>();
    ownLoop_ = std::make_unique<EventLoop>(clock_);
    loop_ = ownLoop_.get();
  }
  root_ = std::make_unique<ViewRoot>(render::defaultBackends(std::move(backends)), screen);
  // The screens are tested as on a phone, whose on-screen keyboard covers the lower part of the screen while
  // a field has focus (root().setKeyboardHeight changes it; the desktop window has none).
  root_->setKeyboardHeight(kPhoneKeyboardHeight);
}

WidgetTester::~WidgetTester() {
  // Detaching first disposes the tree's states. Running the loop then lets the work they post
  // finish while the root still exists, and only after that is the root freed.
  root_->detach();
  loop_->runUntilIdle();
  root_.reset();
}

void WidgetTester::pumpWidget(ViewPtr view) {
  root_->attach(std::move(view));
  pump();
}

void WidgetTester::pump(Duration d) {
  // The loop runs before each of the two flushes, so work posted by the first build and layout (a
  // completion, a setState from a callback) shows in the same pump.
  if (d > Duration(0)) loop_->advance(d);
  loop_->runUntilIdle();
  root_->flush();
  loop_->runUntilIdle();
  root_->flush();
}

void WidgetTester::pumpAndSettle() {
  // Each round runs ready work, flushes and runs again, stopping once the root needs no flush.
  // Time never moves, so a tree that keeps asking for a flush throws after 100 rounds.
  for (int i = 0; i < 100; ++i) {
    loop_->runUntilIdle();
    root_->flush();
    loop_->runUntilIdle();
    if (!root_->needsFlush()) return;
  }
  throw std::runtime_error("pumpAndSettle: the tree never settled");
}

bool WidgetTester::pumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  // Real time bounds the wait, because real I/O completes outside the fake clock; between pumps it
  // blocks up to 20 ms for a post instead of spinning.
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    pump();
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    loop_->waitForPost(std::chrono::milliseconds(20));
  }
}

std::vector<Element*> WidgetTester::elements(const Finder& f) {
  root_->flush();
  if (!root_->rootElement()) return {};
  return f.evaluate(*root_->rootElement());
}

Element& WidgetTester::element(const Finder& f) {
  auto found = elements(f);
  // With several matches, the first in tree order is taken.
  if (found.empty()) throw std::logic_error("Nothing found for " + f.description());
  return *found.front();
}

void WidgetTester::tapAt(Offset p) {
  root_->pointerDown(p);
  root_->pointerUp(p);
}

void WidgetTester::tap(const Finder& f) {
  Rect r = getRect(f);
  tapAt(r.center());
}

void WidgetTester::dragFrom(Offset start, Offset delta) {
  root_->pointerDown(start);
  const int steps = 10;
  // Ten moves at even fractions of delta: from (50,50) with delta (0,100) it moves to y 60, 70 and
  // so on to 150, and the release lands exactly on start + delta.
  for (int i = 1; i <= steps; ++i) root_->pointerMove(start + delta * (float(i) / steps));
  root_->pointerUp(start + delta);
}

void WidgetTester::drag(const Finder& f, Offset delta) { dragFrom(getRect(f).center(), delta); }

TextFieldState& WidgetTester::fieldState(const Finder& f) {
  for (Element* e : elements(f)) {
    // The field itself, or the field around a part of it, or the first field inside.
    for (Element* a = e; a; a = a->parent())
      if (auto* s = dynamic_cast<TextFieldState*>(a->stateBase())) return *s;
    // Reached only when no element from e upwards holds a TextFieldState; the search inside skips
    // offstage parts, as collect does.
    std::vector<Element*> inside;
    collect(
        *e, [](const Element& x) { return dynamic_cast<TextFieldState*>(x.stateBase()) != nullptr; }, inside);
    if (!inside.empty()) return *static_cast<TextFieldState*>(inside.front()->stateBase());
  }
  throw std::logic_error("No text field for " + f.description());
}

void WidgetTester::showKeyboard(const Finder& f) { fieldState(f).requestFocus(); }

void WidgetTester::hideKeyboard() { root_->unfocus(); }

bool WidgetTester::sendKey(KeyCode key, bool shift) {
  // The pump comes after the key, so what the key set off (focus moves, rebuilds) is laid out
  // before the caller checks.
  bool used = root_->keyPress({key, shift});
  pump();
  return used;
}

bool WidgetTester::hasFocus(const Finder& f) {
  Element* focus = focused();
  if (!focus) return false;
  // Walks up from the first match; true when it or any of its ancestors is the focused element.
  for (Element* a = &element(f); a; a = a->parent())
    if (a == focus) return true;
  return false;
}

void WidgetTester::enterText(const Finder& f, const std::string& text) {
  auto& field = fieldState(f);
  // Focus comes first, as typing needs a focused field; nothing is pumped here, so callers pump to
  // see the result.
  field.requestFocus();
  field.userEdit(text);
}

namespace {
void dump(Element& e, int depth, std::ostringstream& out) {
  // Offstage subtrees are left out, as in collect. Each line holds the type, the key, the view's
  // own description and its global rect, indented two spaces per level.
  if (e.view().isOffstage(e)) return;
  Rect r = e.globalRect();
  out << std::string(size_t(depth) * 2, ' ') << e.view().typeName();
  if (e.view().key) out << " key=" << e.view().key.describe();
  std::string d = e.view().describe(e);
  if (!d.empty()) out << " " << d;
  out << " [" << r.x << "," << r.y << " " << r.width << "x" << r.height << "]\n";
  for (auto& c : e.children()) dump(*c, depth + 1, out);
}
}  // namespace

std::string WidgetTester::dumpTree() {
  root_->flush();
  std::ostringstream out;
  if (root_->rootElement()) dump(*root_->rootElement(), 0, out);
  return out.str();
}

bool WidgetTester::screenshot(const std::string& path, float density, const std::string& videoDriver) {
  root_->flush();
  Size screen = root_->screenSize();
  // A new renderer is made on each call, over the same root, at the root's screen size; the PNG is
  // written after the second of two drawn frames.
  render::Renderer renderer(*root_, {screen, "test", density, videoDriver});
  renderer.drawFrame();
  renderer.drawFrame();
  return renderer.writePng(path);
}

}  // namespace engine::ui
