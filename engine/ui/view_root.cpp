/*
 * Implements the root that owns a mounted element tree under a MediaQuery view: flush rebuilds
 * dirty elements and lays the tree out tight to the screen, and requestFlush posts it once to the
 * event loop. Screen size, text scale and the focused field feed mediaQuery(), and updateMedia
 * pushes a changed value into the root MediaQuery, which is how the keyboard inset reaches the
 * tree. Keys go to the focused field, then Tab stops, then key handlers newest first, then back
 * handlers. Pointer input hit-tests the laid-out boxes innermost first and drives one Gesture from
 * press to tap or drag, and presses end with settleAfterPress.
 */
#include "engine/ui/view_root.h"

#include <algorithm>
#include <stdexcept>

#include "engine/runtime/event_loop.h"
#include "engine/ui/basic_views.h"
#include "engine/ui/text_field.h"
#include "engine/ui/theme.h"

namespace engine::ui {

namespace {
// Distance in screen units a pointer must travel from its press before the gesture counts as moved
// and a drag may start; a release before that is a tap.
constexpr float kTouchSlop = 8;

// Children are tried last to first, so the one painted on top wins, and only the first child hit
// is descended. An element is appended after its hit child, so out lists innermost first. origin
// is the element's screen position, accumulated from each child's offset; offstage elements and
// points outside the box leave hit false.
void hitTestElement(Element& e, Offset p, Offset origin, std::vector<Element*>& out, bool& hit) {
  hit = false;
  if (e.view().isOffstage(e)) return;
  Rect r = Rect::fromOffsetSize(origin, e.size);
  if (!r.contains(p)) return;
  const auto& kids = e.children();
  for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
    bool childHit = false;
    hitTestElement(**it, p, origin + (*it)->offset, out, childHit);
    if (childHit) {
      hit = true;
      break;
    }
  }
  // A box that holds the point but whose children all missed it is a target only when its view
  // says it hits itself.
  if (!hit && !e.view().hitTestSelf(e)) return;
  hit = true;
  out.push_back(&e);
}
}  // namespace

// Throws logic_error when no MediaQuery is above the context; attach puts one at the root of every
// tree it mounts.
const MediaQueryData& MediaQuery::of(BuildContext& context) {
  auto* mq = context.dependOnInheritedViewOfExactType<MediaQuery>();
  if (!mq) throw std::logic_error("MediaQuery::of called without a MediaQuery above");
  return mq->data;
}

// Unlike of, a missing MediaQuery gives a scale of 1 instead of throwing.
float MediaQuery::textScaleOf(BuildContext& context) {
  auto* mq = context.dependOnInheritedViewOfExactType<MediaQuery>();
  return mq ? mq->data.textScaleFactor : 1.0f;
}

const ThemeData& Theme::of(BuildContext& context) {
  // Function-local static, so the returned reference stays valid after the call; it holds the
  // ThemeData defaults.
  static const ThemeData fallback{};
  auto* t = context.dependOnInheritedViewOfExactType<Theme>();
  return t ? t->data : fallback;
}

// State of one press from pointerDown to pointerUp. path holds each hit element whose view gave a
// pointer handler, held weakly so an element unmounted mid-gesture is skipped. last is the
// previous move point, and dragIndex is the path entry that claimed the drag, or -1.
struct ViewRoot::Gesture {
  struct Target {
    std::weak_ptr<Element> element{};
    PointerHandler handler{};
  };
  std::vector<Target> path{};  // innermost first
  Offset start, last;
  bool moved = false;
  // Set when the press hit the focused text field, so the release does not take the keyboard away.
  bool onFocusedField = false;
  int dragIndex = -1;
};

ViewRoot::ViewRoot(Backends backends, Size screen) : backends_(std::move(backends)), screen_(screen) {
  // A missing clipboard is replaced by an in-memory one; setClipboard does the same, so
  // clipboard() can dereference without a check.
  if (!backends_.clipboard) backends_.clipboard = std::make_shared<MemoryClipboard>();
  media_ = mediaQuery();
}

std::shared_ptr<Clipboard> ViewRoot::setClipboard(std::shared_ptr<Clipboard> clipboard) {
  if (!clipboard) clipboard = std::make_shared<MemoryClipboard>();
  // std::exchange installs the new clipboard and returns the previous one to the caller.
  return std::exchange(backends_.clipboard, std::move(clipboard));
}

TextMeasurer& ViewRoot::textMeasurer() const {
  if (!backends_.text) throw std::logic_error("No text measurer");
  return *backends_.text;
}

// Unmounting here disposes every state before the members, handlers and backends included, are
// destroyed.
ViewRoot::~ViewRoot() { detach(); }

MediaQueryData ViewRoot::mediaQuery() const {
  MediaQueryData d{};
  d.size = screen_;
  d.textScaleFactor = textScale_;
  // The keyboard inset is reported only while a text field has focus, so a height set with nothing
  // focused covers nothing.
  if (keyboardVisible()) d.viewInsets.bottom = keyboardHeight_;
  return d;
}

// Attaching again first tears down the old tree. The app is wrapped in a MediaQuery built from the
// current media so MediaQuery::of works anywhere below. The root is mounted with no parent at slot
// 0, then built and laid out at once by flush.
void ViewRoot::attach(ViewPtr app) {
  detach();
  app_ = std::move(app);
  media_ = mediaQuery();
  auto view = make<MediaQuery>({media_, app_});
  root_ = view->createElement();
  root_->mount(nullptr, this, 0);
  needsLayout_ = true;
  flush();
}

void ViewRoot::detach() {
  if (root_) {
    // root_ is null before unmounting starts, so updateMedia, reached through elementUnmounted
    // when the focused element goes, returns early instead of updating a tree being torn down.
    auto old = std::move(root_);
    old->unmount();
  }
  // The dirty set, focus and gesture point into the old tree, so they are dropped with it.
  dirty_.clear();
  focused_.reset();
  gesture_.reset();
}

void ViewRoot::updateMedia() {
  MediaQueryData next = mediaQuery();
  // The root is updated with a fresh MediaQuery around the same app only when the data differs, so
  // dependents rebuild only on a real change.
  if (next == media_ || !root_) return;
  media_ = next;
  root_->update(make<MediaQuery>({media_, app_}));
  scheduleLayout();
}

void ViewRoot::setScreenSize(Size s) {
  screen_ = s;
  updateMedia();
  // Layout is scheduled even when updateMedia returned early because the media compared equal.
  scheduleLayout();
}

void ViewRoot::setTextScaleFactor(float f) {
  textScale_ = f;
  updateMedia();
}

void ViewRoot::setKeyboardHeight(float h) {
  keyboardHeight_ = h;
  // A height change while a field has focus asks the next flush to scroll that field clear of the
  // keyboard.
  revealFocus_ = focusedField() != nullptr;
  updateMedia();
}

void ViewRoot::scheduleBuild(Element* e) {
  // dirty_ is a set, so an element marked twice before a flush rebuilds once.
  dirty_.insert(e);
  needsLayout_ = true;
  requestFlush();
}

void ViewRoot::scheduleLayout() {
  needsLayout_ = true;
  requestFlush();
}

// onNeedsFrame fires on every request. The flush task is posted at most once until it runs, and
// never during a flush, which re-requests at its end if work is left. Without a current event loop
// nothing is posted and flushing is left to the caller. The lifetime token stops a task that
// outlives this root from touching it.
void ViewRoot::requestFlush() {
  if (onNeedsFrame) onNeedsFrame();
  if (flushPosted_ || flushing_) return;
  auto* loop = EventLoop::currentOrNull();
  if (!loop) return;
  flushPosted_ = true;
  loop->postTask([this, alive = lifetime_.token()] {
    if (!alive) return;
    flushPosted_ = false;
    flush();
  });
}

void ViewRoot::flush() {
  if (!root_) return;
  flushing_ = true;
  // Rounds repeat while rebuilds dirty more elements, capped at 100 so a rebuild that always
  // re-dirties cannot hang the flush.
  for (int round = 0; !dirty_.empty() && round < 100; ++round) {
    // Held, so an ancestor's rebuild earlier in the batch that removes one cannot free it.
    std::vector<std::shared_ptr<Element>> batch{};
    batch.reserve(dirty_.size());
    for (Element* e : dirty_) batch.push_back(e->shared_from_this());
    dirty_.clear();
    // Shallowest first, so a parent rebuilds before its descendants in the same batch.
    std::sort(batch.begin(), batch.end(), [](auto& a, auto& b) { return a->depth() < b->depth(); });
    for (auto& e : batch) EventLoop::guarded([&e] { e->rebuild(); });
  }
  // Layout runs once with tight screen constraints, and a second time only if revealing the
  // focused field scrolled and asked for layout again.
  if (needsLayout_) {
    needsLayout_ = false;
    root_->offset = {};
    root_->layout(BoxConstraints::tight(screen_));
    ++layouts_;
  }
  if (revealFocus_) {
    revealFocus_ = false;
    revealFocusedField();
    if (needsLayout_) {
      needsLayout_ = false;
      root_->layout(BoxConstraints::tight(screen_));
      ++layouts_;
    }
  }
  flushing_ = false;
  // Elements still dirty, from the round cap or from layout, are left to a later posted flush.
  if (!dirty_.empty()) requestFlush();
}

void ViewRoot::settleAfterPress() {
  // A round's rebuilds may complete more (a builder's future that has its value): a few rounds settle it.
  auto* loop = EventLoop::currentOrNull();
  // At most 8 rounds; it returns as soon as nothing is dirty and no layout is due.
  for (int round = 0; round < 8; ++round) {
    if (loop) loop->drainMicrotasks();
    if (!needsFlush()) return;
    flush();
  }
}

void ViewRoot::revealFocusedField() {
  Element* field = focusedElement();
  if (!field) return;
  // Each scroll view around the field moves it inside what it shows, and above the keyboard.
  constexpr float kMargin = 16;
  // r tracks the field's screen rectangle as each enclosing scroll view moves it.
  Rect r = field->globalRect();
  const float keyboardTop = screen_.height - mediaQuery().viewInsets.bottom;
  for (Element* e = field->parent(); e; e = e->parent()) {
    if (!dynamic_cast<const ScrollViewBase*>(&e->view())) continue;
    Rect viewport = e->globalRect();
    // For example, with a screen height of 844, a keyboard of 300 and a full-screen viewport:
    // bottom = min(844, 544) - 16 = 528 and top = 16. A field at y 600 and 40 high ends at 640, so
    // dy = min(112, 584) = 112.
    float bottom = std::min(viewport.bottom(), keyboardTop) - kMargin;
    float top = viewport.y + kMargin;
    float dy = 0;
    if (r.bottom() > bottom)
      dy = std::min(r.bottom() - bottom, r.y - top);  // a field taller than the room keeps its top
    else if (r.y < top)
      dy = r.y - top;
    // r.y moves by what scrollBy reports, so outer scroll views work on the field's new position.
    if (dy != 0) r.y -= ScrollViewBase::scrollBy(*e, dy);
  }
}

// Called as each element unmounts. It leaves the dirty set, so flush never dereferences a freed
// pointer, and losing the focused element drops the focus and the keyboard inset.
void ViewRoot::elementUnmounted(Element* e) {
  dirty_.erase(e);
  if (focused_.lock().get() == e) {
    focused_.reset();
    updateMedia();
  }
}

Element* ViewRoot::focusedElement() const {
  auto f = focused_.lock();
  // The weak pointer together with the mounted check makes a destroyed or unmounted element read
  // as no focus.
  return f && f->mounted() ? f.get() : nullptr;
}

Element* ViewRoot::focusedField() const {
  Element* f = focusedElement();
  // Only an element whose state is a TextFieldState counts as a field.
  return f && dynamic_cast<TextFieldState*>(f->stateBase()) ? f : nullptr;
}

// Both the old and the new focus are marked for rebuild so each can redraw its focus state.
// Focusing something also asks the next flush to reveal it, and updateMedia adds or removes the
// keyboard inset.
void ViewRoot::requestFocus(Element* field) {
  if (focusedElement() == field) return;
  Element* old = focusedElement();
  focused_ = field ? field->weak_from_this() : std::weak_ptr<Element>();
  if (old) old->markNeedsBuild();
  if (field) field->markNeedsBuild();
  if (field) revealFocus_ = true;
  updateMedia();
}

void ViewRoot::unfocus() { requestFocus(nullptr); }

namespace {
// The controls that take the keyboard, in the order they are painted: the order of reading a screen. A control
// is one stop: what it holds is not searched (a check box in its list row, the text of a button).
void collectFocusStops(Element& e, std::vector<Element*>& out) {
  const View& view = e.view();
  if (view.isOffstage(e)) return;
  // A text field is a stop only while it has an editor element; without one, its children are
  // searched like any other view's.
  if (auto* field = dynamic_cast<TextFieldState*>(e.stateBase())) {
    if (field->editorElement()) {
      out.push_back(&e);
      return;
    }
  } else if (view.takesFocus(e)) {
    out.push_back(&e);
    return;
  }
  switch (view.focusChildren(e)) {
    case View::FocusChildren::none:
      return;
    // Only the topmost onstage child, the one painted last, is searched.
    case View::FocusChildren::last:
      for (auto it = e.children().rbegin(); it != e.children().rend(); ++it)
        if (!(*it)->view().isOffstage(**it)) {
          collectFocusStops(**it, out);
          break;
        }
      return;
    case View::FocusChildren::all:
      // An explicit child order wins over the children's order, and indices past the end are
      // skipped.
      if (auto order = view.focusChildOrder(e); !order.empty()) {
        for (size_t i : order)
          if (i < e.children().size()) collectFocusStops(*e.children()[i], out);
        return;
      }
      for (auto& c : e.children()) collectFocusStops(*c, out);
      return;
  }
}
}  // namespace

std::vector<Element*> ViewRoot::focusOrder() {
  std::vector<Element*> stops{};
  if (!root_) return stops;
  // Flushes first, so the stops come from the current built and laid-out tree.
  flush();
  collectFocusStops(*root_, stops);
  return stops;
}

bool ViewRoot::moveFocus(int step) {
  std::vector<Element*> stops = focusOrder();
  if (stops.empty()) return false;
  const auto n = static_cast<std::ptrdiff_t>(stops.size());
  auto at = std::find(stops.begin(), stops.end(), focusedElement());
  // Any positive step counts as 1 and any other as -1. With 3 stops and the second focused, step 1
  // gives (1+1+3)%3 = 2. From the first, step -1 gives (0-1+3)%3 = 2, wrapping to the last.
  std::ptrdiff_t next = 0;
  if (at == stops.end())
    next = step > 0 ? 0 : n - 1;
  else
    next = ((at - stops.begin()) + (step > 0 ? 1 : -1) + n) % n;
  Element* target = stops[size_t(next)];
  // A text field takes focus through its state's requestFocus; any other stop takes it through
  // this root.
  if (auto* field = dynamic_cast<TextFieldState*>(target->stateBase()))
    field->requestFocus();
  else
    requestFocus(target);
  return true;
}

namespace {
// The state of the focused field, when it takes the keyboard.
TextFieldState* editedField(Element* focused) {
  auto* field = focused ? dynamic_cast<TextFieldState*>(focused->stateBase()) : nullptr;
  return field && field->editorElement() ? field : nullptr;
}
}  // namespace

// The edit goes to the field's controller at once, without a rebuild first: the controller holds the text, so a
// rebuild still pending (a control that redraws at each change) cannot put an older text under the next key.
bool ViewRoot::typeText(const std::string& text) {
  TextFieldState* field = editedField(focusedField());
  if (!field) return false;
  EventLoop::guarded([&] { field->insertText(text); });
  return true;
}

bool ViewRoot::editKey(EditingKey key, bool extend, bool byWord) {
  TextFieldState* field = editedField(focusedField());
  if (!field) return false;
  EventLoop::guarded([&] { field->editKey(key, extend, byWord); });
  return true;
}

// Returns false for a focused text field, for a view that gives no pointer handler, and for a
// handler without onTap.
bool ViewRoot::activateFocused() {
  flush();
  Element* e = focusedElement();
  if (!e || focusedField()) return false;
  PointerHandler h{};
  if (!e->view().pointerHandler(*e, h) || !h.onTap) return false;
  // Where a finger would press it: its middle.
  Offset middle{e->size.width / 2, e->size.height / 2};
  EventLoop::guarded([&] { h.onTap(middle); });
  settleAfterPress();
  return true;
}

bool ViewRoot::keyPress(const KeyPress& key) {
  // Flushes first, so the focus and the handlers reflect the latest tree.
  flush();
  Element* field = focusedField();
  switch (key.code) {
    case KeyCode::tab:
      return moveFocus(key.shift ? -1 : 1);
    case KeyCode::enter:
      if (field) {
        // The state is taken before unfocus, after which the field is no longer focusedField.
        auto* state = static_cast<TextFieldState*>(field->stateBase());
        // Unfocusing before submitting means a focus the submit sets, such as the next field, is
        // not dropped afterwards.
        unfocus();
        EventLoop::guarded([&] { state->submit(); });
        settleAfterPress();
        return true;
      }
      if (activateFocused()) return true;
      break;
    case KeyCode::space:
      // Space in a text field is left to its editor to type.
      if (field) return false;
      if (activateFocused()) return true;
      break;
    case KeyCode::escape:
      // Escape puts the keyboard away, keeping what was typed; without one it is the back action.
      if (field) {
        unfocus();
        return true;
      }
      break;
    default:
      // Any other key while a field is focused is left to its editor rather than offered to key
      // handlers.
      if (field) return false;
      break;
  }
  // A copy, so a handler may add or remove handlers while keys are offered; the newest is asked
  // first and the first that returns true takes the key.
  auto handlers = keyHandlers_;
  for (auto it = handlers.rbegin(); it != handlers.rend(); ++it) {
    bool used = false;
    EventLoop::guarded([&] { used = it->second(key); });
    if (used) {
      settleAfterPress();
      return true;
    }
  }
  // An Escape that no handler used becomes the back action.
  if (key.code == KeyCode::escape && back()) {
    settleAfterPress();
    return true;
  }
  return false;
}

void ViewRoot::addKeyHandler(const void* owner, std::function<bool(const KeyPress&)> handler) {
  // One handler per owner: adding again replaces the old one and makes it the newest.
  removeKeyHandler(owner);
  keyHandlers_.emplace_back(owner, std::move(handler));
}

void ViewRoot::removeKeyHandler(const void* owner) {
  std::erase_if(keyHandlers_, [owner](auto& h) { return h.first == owner; });
}

std::vector<Element*> ViewRoot::hitTest(Offset p) const {
  std::vector<Element*> out{};
  if (!root_) return out;
  bool hit = false;
  hitTestElement(*root_, p, root_->offset, out, hit);
  return out;
}

// Flushes so hit testing uses the current layout, then collects the handlers along the hit path,
// innermost first.
void ViewRoot::pointerDown(Offset p, const PointerPress& press) {
  flush();
  gesture_ = std::make_unique<Gesture>();
  gesture_->start = gesture_->last = p;
  for (Element* e : hitTest(p)) {
    if (e == focusedField()) gesture_->onFocusedField = true;
    PointerHandler h{};
    if (e->view().pointerHandler(*e, h)) gesture_->path.push_back({e->weak_from_this(), std::move(h)});
  }
  // Only the innermost entry with an onPress gets the press, as a point relative to its element's
  // global offset.
  for (auto& t : gesture_->path) {
    if (!t.handler.onPress) continue;
    auto e = t.element.lock();
    if (e && e->mounted()) EventLoop::guarded([&] { t.handler.onPress(p - e->globalOffset(), press); });
    break;
  }
}

void ViewRoot::pointerMove(Offset p) {
  if (!gesture_) return;
  auto& g = *gesture_;
  // The first move at least kTouchSlop from the start, for example 6 across and 8 down (distance
  // 10), marks the gesture moved and offers the drag innermost first. last is reset to start so
  // the first update carries the whole movement since the press.
  if (!g.moved && (p - g.start).distance() >= kTouchSlop) {
    g.moved = true;
    for (size_t i = 0; i < g.path.size(); ++i) {
      auto e = g.path[i].element.lock();
      auto& h = g.path[i].handler;
      if (!e || !e->mounted() || !h.acceptsDrag) continue;
      Offset local = g.start - e->globalOffset();
      if (h.acceptsDrag(local, p - g.start)) {
        g.dragIndex = int(i);
        if (h.onDragStart) h.onDragStart(local);
        g.last = g.start;
        break;
      }
    }
  }
  // Updates go only to the claiming handler, with the delta since the previous point and the
  // position in its element's coordinates.
  if (g.dragIndex >= 0) {
    auto& t = g.path[size_t(g.dragIndex)];
    auto e = t.element.lock();
    if (e && e->mounted() && t.handler.onDragUpdate)
      EventLoop::guarded([&] { t.handler.onDragUpdate(p - g.last, p - e->globalOffset()); });
  }
  g.last = p;
}

void ViewRoot::pointerUp(Offset p) {
  if (!gesture_) return;
  // The release point is first delivered as a final move.
  pointerMove(p);
  // Moved out into a local, so a callback that starts a new gesture does not free this one while
  // it is in use.
  auto g = std::move(gesture_);
  if (g->dragIndex >= 0) {
    auto& t = g->path[size_t(g->dragIndex)];
    auto e = t.element.lock();
    if (e && e->mounted() && t.handler.onDragEnd) EventLoop::guarded(t.handler.onDragEnd);
    return;
  }
  // A move past the slop that no handler claimed is neither a tap nor a drag.
  if (g->moved) return;
  // A tap anywhere but on a text field takes the keyboard away first.
  if (!g->onFocusedField) unfocus();
  // The innermost mounted element with an onTap gets the tap; the rest of the path is not.
  for (auto& t : g->path) {
    auto e = t.element.lock();
    if (!e || !e->mounted() || !t.handler.onTap) continue;
    Offset local = p - e->globalOffset();
    EventLoop::guarded([&] { t.handler.onTap(local); });
    settleAfterPress();
    break;
  }
}

// Flushes and hit-tests afresh; the innermost onScroll that returns true consumes the scroll.
bool ViewRoot::scroll(Offset p, float dy) {
  flush();
  for (Element* e : hitTest(p)) {
    PointerHandler h{};
    if (e->view().pointerHandler(*e, h) && h.onScroll && h.onScroll(dy)) return true;
  }
  return false;
}

void ViewRoot::addBackHandler(const void* owner, std::function<bool()> handler) {
  // One handler per owner; adding again makes it the newest.
  removeBackHandler(owner);
  backHandlers_.emplace_back(owner, std::move(handler));
}

void ViewRoot::removeBackHandler(const void* owner) {
  std::erase_if(backHandlers_, [owner](auto& h) { return h.first == owner; });
}

bool ViewRoot::requestClose() {
  // A copy: a guard may add or remove guards while it is asked. The first that keeps the window
  // open ends the asking, so the user is asked one question at a time.
  auto guards = closeGuards_;
  // A guard with an empty function is skipped, and with no guards the window may close.
  for (auto& guard : guards)
    if (guard.second && !guard.second()) return false;
  return true;
}

void ViewRoot::addCloseGuard(const void* owner, std::function<bool()> mayClose) {
  // One guard per owner; adding again replaces it.
  removeCloseGuard(owner);
  closeGuards_.emplace_back(owner, std::move(mayClose));
}

void ViewRoot::removeCloseGuard(const void* owner) {
  std::erase_if(closeGuards_, [owner](auto& g) { return g.first == owner; });
}

void ViewRoot::closeWindow() {
  if (onCloseWindow) onCloseWindow();
}

bool ViewRoot::back() {
  // A copy, so handlers may register or unregister while they run; the newest is asked first.
  auto handlers = backHandlers_;
  for (auto it = handlers.rbegin(); it != handlers.rend(); ++it)
    if (it->second()) return true;
  return false;
}

}  // namespace engine::ui
