/*
 * Keeps a stack of routes and shows them through one RouteStack, with dialog and bottom-sheet
 * routes and PopScope guards on top. NavigatorState owns the routes as shared pointers. push,
 * pushReplacement and pop edit the list, drop the keyboard focus through changed(), tell
 * observers, and complete the route's promise for whoever awaits popped(). build marks routes
 * under an opaque one as offstage and wraps each route in a RouteHost made once. User dismissals
 * (back key, sheet drag, sheet barrier tap) go through Route::maybePop, which asks the pop guards
 * first.
 */
#include "engine/ui/navigator.h"

#include <atomic>
#include <stdexcept>

#include "engine/ui/view_root.h"

namespace engine::ui {

namespace {
// Process-wide and atomic; each route's id goes into its host's key.
std::atomic<uint64_t> nextRouteId{1};
}

// Shows one route; kept as the same view object so the navigator's rebuilds leave it alone.
class RouteHost : public StatelessView {
 public:
  struct Props {
    Route* route{};
  };
  explicit RouteHost(Props p) : route(p.route) {}
  Route* route{};
  // The content is asked from the route on every build, so the route decides what shows.
  ViewPtr build(BuildContext& context) const override { return route->buildContent(context); }
  // Set by NavigatorState::build for routes under an opaque one; RouteStack skips them in layout.
  bool isOffstage(const Element&) const override { return route->offstage_; }
  std::string describe(const Element&) const override { return "route " + route->settings.name.value_or("(unnamed)"); }
};

class RouteStack : public RenderView {
 public:
  struct Props {
    Views hosts{};
  };
  explicit RouteStack(Props p) : props(std::move(p)) {}
  Props props{};
  // One host per route, from the bottom route to the top.
  Views childViews() const override { return props.hosts; }
  // The top route holds the keyboard: Tab stays inside an open dialog or sheet.
  FocusChildren focusChildren(const Element&) const override { return FocusChildren::last; }
  // Each onstage route gets the whole size, tight, at the origin, so every route fills the
  // navigator; offstage ones are not laid out.
  Size performLayout(Element& self, const BoxConstraints& c) const override {
    Size s = c.biggest();
    for (auto& ch : self.children()) {
      if (ch->view().isOffstage(*ch)) continue;
      ch->offset = {};
      ch->layout(BoxConstraints::tight(s));
    }
    return s;
  }
};

Route::Route(RouteSettings s) : settings(std::move(s)), id_(nextRouteId++) {}

bool Route::isFirst() const {
  // front() is the bottom, first-pushed route; a route without a navigator is neither first nor
  // current.
  return navigator_ && !navigator_->routes().empty() && navigator_->routes().front().get() == this;
}
bool Route::isCurrent() const {
  return navigator_ && !navigator_->routes().empty() && navigator_->routes().back().get() == this;
}

// Walks up from the context's element to the nearest RouteHost; null outside any route, e.g. above
// the navigator.
Route* Route::of(BuildContext& context) {
  for (Element* e = &detail::elementOf(context); e; e = e->parent())
    if (auto* host = dynamic_cast<const RouteHost*>(&e->view())) return host->route;
  return nullptr;
}

// One guard per owner: adding again replaces the old entry and moves it to the end, which lets
// PopScopeState re-add its guard on every build.
void Route::addPopGuard(const void* owner, std::function<bool()> mayPop) {
  removePopGuard(owner);
  popGuards_.emplace_back(owner, std::move(mayPop));
}

void Route::removePopGuard(const void* owner) {
  std::erase_if(popGuards_, [owner](auto& g) { return g.first == owner; });
}

// Returns false only without a navigator or on the bottom route. Otherwise it returns true even
// when a guard refuses, since the request was handled. Guards run in order, and the first false
// stops the pop.
bool Route::maybePop() {
  if (!navigator_ || isFirst()) return false;
  // A copy: a guard may pop the route, or change the guards, while it is asked.
  auto guards = popGuards_;
  // Holds the route alive while guards run, since a guard that pops it drops the navigator's
  // reference.
  auto self = shared_from_this();
  for (auto& guard : guards)
    if (guard.second && !guard.second()) return true;
  // Re-checked because a guard may already have popped the route; popRoute does nothing unless
  // this is still the top.
  if (navigator_) navigator_->popRoute(*this);
  return true;
}

MaterialPageRoute::MaterialPageRoute(WidgetBuilder builder, RouteSettings settings)
    : Route(std::move(settings)), builder_(std::move(builder)) {}

ViewPtr MaterialPageRoute::buildContent(BuildContext& context) { return builder_(context); }

bool isFirstRoute(const Route& r) { return r.isFirst(); }

std::unique_ptr<State> Navigator::createState() const { return std::make_unique<NavigatorState>(); }

NavigatorState& Navigator::of(BuildContext& context) {
  auto* nav = context.findAncestorStateOfType<NavigatorState>();
  if (!nav) throw std::logic_error("Navigator::of called with a context that has no Navigator above it");
  return *nav;
}

bool Navigator::pop(BuildContext& context, std::any result) { return of(context).pop(std::move(result)); }

void NavigatorState::initState() {
  auto home = widget().props.home;
  // The bottom route, named "/", builds the same home view every time; observers hear of it with
  // no previous route.
  auto first = std::make_shared<MaterialPageRoute>([home](BuildContext&) { return home; }, RouteSettings{"/"});
  first->navigator_ = this;
  routes_.push_back(first);
  for (auto& o : widget().props.observers) o->didPush(*first, nullptr);
  // Registered under this as owner so dispose can remove it; the back key asks the top route
  // through maybePop.
  if (auto* root = detail::elementOf(context()).root()) root->addBackHandler(this, [this] { return maybePop(); });
}

void NavigatorState::dispose() {
  auto* root = detail::elementOf(context()).root();
  if (root) root->removeBackHandler(this);
  // Whoever waits on a route still open hears that it has gone with its navigator.
  auto routes = std::move(routes_);
  // A moved-from vector is only valid but unspecified, so clear() makes sure routes_ is empty
  // while the promises complete.
  routes_.clear();
  for (auto& r : routes) {
    if (root) root->removeKeyHandler(r.get());
    r->navigator_ = nullptr;
    if (!r->promise_.isCompleted()) r->promise_.complete(std::any());
  }
}

void NavigatorState::changed() {
  // The keyboard belongs to the route that had it; a new top route starts without it.
  if (auto* root = detail::elementOf(context()).root()) root->unfocus();
  // No state change is passed; the call only schedules the rebuild that shows the new top route.
  setState();
}

Future<std::any> NavigatorState::push(std::shared_ptr<Route> route) {
  Route* previous = routes_.empty() ? nullptr : routes_.back().get();
  // A reference taken now, because route is moved into the list below and is then empty.
  Route& pushed = *route;
  pushed.navigator_ = this;
  if (auto* root = detail::elementOf(context()).root()) {
    // Kept weakly; pop gives focus back to it only if that element is still mounted.
    if (Element* focused = root->focusedElement()) pushed.focusBefore_ = focused->weak_from_this();
    // In a dialog or a sheet (a list of choices, a question's buttons) the arrow keys step through what it
    // offers, as Tab does.
    if (!pushed.isPageRoute())
      root->addKeyHandler(&pushed, [root](const KeyPress& k) {
        // Up and left step focus backwards, down and right forwards; other keys return false.
        switch (k.code) {
          case KeyCode::up:
          case KeyCode::left:
            return root->moveFocus(-1);
          case KeyCode::down:
          case KeyCode::right:
            return root->moveFocus(1);
          default:
            return false;
        }
      });
  }
  routes_.push_back(std::move(route));
  // Focus is dropped and a rebuild scheduled before observers hear of the push.
  changed();
  for (auto& o : widget().props.observers) o->didPush(pushed, previous);
  return pushed.popped();
}

Future<std::any> NavigatorState::pushReplacement(std::shared_ptr<Route> route, std::any result) {
  // With no routes this is a plain push.
  if (routes_.empty()) return push(std::move(route));
  auto old = routes_.back();
  // The replaced route's key handler is removed. Its promise is completed with result only after
  // observers hear of the swap, so its waiter already sees the new route in place.
  if (auto* root = detail::elementOf(context()).root()) root->removeKeyHandler(old.get());
  Route& pushed = *route;
  routes_.back() = std::move(route);
  pushed.navigator_ = this;
  old->navigator_ = nullptr;
  changed();
  for (auto& o : widget().props.observers) o->didReplace(&pushed, old.get());
  old->promise_.complete(std::move(result));
  return pushed.popped();
}

Future<std::any> NavigatorState::pushNamed(const std::string& name) {
  // An unknown name pushes nothing and returns a failed future.
  auto it = widget().props.routes.find(name);
  if (it == widget().props.routes.end())
    return Future<std::any>::error(std::runtime_error("Could not find a generator for route \"" + name + "\""));
  return push(std::make_shared<MaterialPageRoute>(it->second, RouteSettings{name}));
}

bool NavigatorState::pop(std::any result) {
  // The bottom route is never popped.
  if (routes_.size() <= 1) return false;
  auto route = routes_.back();
  routes_.pop_back();
  route->navigator_ = nullptr;
  // changed() unfocuses before the focus is restored below; the other order would clear the
  // restored focus again.
  changed();
  if (auto* root = detail::elementOf(context()).root()) {
    root->removeKeyHandler(route.get());
    // The keyboard goes back to where it was when the route opened (a mouse's tap leaves nothing to go back to).
    if (auto before = route->focusBefore_.lock(); before && before->mounted()) root->requestFocus(before.get());
  }
  // routes_.back() exists because at least two routes were there before the pop.
  for (auto& o : widget().props.observers) o->didPop(*route, routes_.back().get());
  // Completed last, when the list, focus and observers are up to date, so a waiter sees the route
  // already gone.
  route->promise_.complete(std::move(result));
  return true;
}

bool NavigatorState::maybePop() {
  // At the bottom route this returns false without asking any guards.
  if (routes_.size() <= 1) return false;
  return routes_.back()->maybePop();
}

bool NavigatorState::popRoute(Route& route, std::any result) {
  // Only the top route is popped this way; a lower route, or one already gone, gives false.
  if (routes_.empty() || routes_.back().get() != &route) return false;
  return pop(std::move(result));
}

void NavigatorState::popUntil(const std::function<bool(const Route&)>& predicate) {
  while (routes_.size() > 1 && !predicate(*routes_.back())) pop();
}

ViewPtr NavigatorState::build(BuildContext&) {
  Views hosts{};
  bool covered = false;
  // Walks from the top down: a route is offstage when any route above it is opaque, and the top is
  // always onstage. For example, in [page, page, dialog] only the first page is offstage.
  for (auto it = routes_.rbegin(); it != routes_.rend(); ++it) {
    Route& r = **it;
    r.offstage_ = covered;
    if (r.opaque()) covered = true;
  }
  for (auto& r : routes_) {
    // Made once per route and keyed by its id, so on rebuild each route keeps its element even
    // when routes below it are removed.
    if (!r->host_) r->host_ = make<RouteHost>({r.get()}, ValueKey("route-" + std::to_string(r->id_)));
    hosts.push_back(r->host_);
  }
  return make<RouteStack>({hosts});
}

void ModalBarrier::paint(PaintContext& ctx, Element& self, Offset origin) const {
  // Fills its whole box with the barrier colour.
  ctx.fillRect(Rect::fromOffsetSize(origin, self.size), props.color, {});
}

bool ModalBarrier::pointerHandler(Element&, PointerHandler& h) const {
  auto cb = props.onDismiss;
  // A tap anywhere on the barrier calls onDismiss when one is set.
  h.onTap = [cb](Offset) {
    if (cb) cb();
  };
  return true;
}

// Each child gets loose constraints and is placed by alignment in the biggest size, e.g. a 280x200
// child centred in 400x800 lands at {60, 300}.
Size Stack::performLayout(Element& self, const BoxConstraints& c) const {
  Size s = c.biggest();
  for (auto& ch : self.children()) {
    Size cs = ch->layout(c.loosen());
    ch->offset = props.alignment.place(s, cs);
  }
  return s;
}

// Margins of 40 at the sides and 24 above and below. The minimum width is 280 unless less room is
// left, e.g. a 360-wide screen gives 280..280. The dialog takes its one child's size.
Size Dialog::performLayout(Element& self, const BoxConstraints& c) const {
  EdgeInsets inset = EdgeInsets::symmetric(40, 24);
  BoxConstraints inner = c.deflate(inset).loosen();
  inner.minWidth = std::min(280.f, inner.maxWidth);
  auto& ch = *self.children()[0];
  Size s = ch.layout(inner);
  ch.offset = {};
  return s;
}

void Dialog::paint(PaintContext& ctx, Element& self, Offset origin) const {
  BoxDecoration d{};
  d.color = props.backgroundColor;
  d.borderRadius = BorderRadius::circular(props.radius);
  d.boxShadow = elevationShadow(props.elevation);
  ctx.box(Rect::fromOffsetSize(origin, self.size), d);
}

namespace {
class DialogRoute : public Route {
 public:
  DialogRoute(WidgetBuilder builder, bool dismissible) : builder_(std::move(builder)), dismissible_(dismissible) {}
  // Not opaque, so the route below stays onstage and shows through the barrier.
  bool opaque() const override { return false; }
  ViewPtr buildContent(BuildContext& context) override {
    // Weak, so the barrier's callback does not keep the route alive.
    std::weak_ptr<Route> self = weak_from_this();
    bool dismissible = dismissible_;
    return make<Stack>({{make<ModalBarrier>({Color(0x8A000000),
                                             [self, dismissible] {
                                               auto r = self.lock();
                                               // Pops through popRoute, so pop guards are not
                                               // asked; with dismissible false a barrier tap does
                                               // nothing.
                                               if (dismissible && r && r->navigator()) r->navigator()->popRoute(*r);
                                             }}),
                         builder_(context)},
                        Alignment::center()});
  }

 private:
  WidgetBuilder builder_{};
  bool dismissible_{};
};

struct SheetDrag : RenderState {
  // How far the sheet is dragged down from its rest position, never below 0.
  float offset = 0;
};

// The sheet's box at the bottom; it follows a drag downwards and closes past a quarter.
class BottomSheetBox : public RenderView {
 public:
  struct Props {
    ViewPtr child{};
    BottomSheetOptions options{};
    std::weak_ptr<Route> route{};
  };
  explicit BottomSheetBox(Props p) : props(std::move(p)) {}
  Props props{};
  Views childViews() const override { return {props.child ? props.child : empty()}; }
  Size performLayout(Element& self, const BoxConstraints& c) const override {
    // Up to 9/16 of the height unless scroll-controlled, e.g. 800 gives 450.
    float maxH = props.options.isScrollControlled ? c.maxHeight : c.maxHeight * 9.0f / 16.0f;
    auto& ch = *self.children()[0];
    // The width is tight to the full available width; the height runs from 0 to maxH.
    Size s = ch.layout(BoxConstraints{c.maxWidth, c.maxWidth, 0, maxH});
    ch.offset = {};
    // The drag moves the sheet down inside a box that keeps the full height.
    return {c.maxWidth, s.height};
  }
  void paint(PaintContext& ctx, Element& self, Offset origin) const override {
    BoxDecoration d{};
    d.color = props.options.backgroundColor;
    d.borderRadius = BorderRadius::onlyTop(props.options.topRadius);
    d.boxShadow = elevationShadow(8);
    ctx.box(Rect::fromOffsetSize(origin, self.size), d);
  }
  bool clipsChildren() const override { return true; }
  bool hitTestSelf(const Element&) const override { return true; }
  bool pointerHandler(Element& self, PointerHandler& h) const override {
    std::weak_ptr<Element> weak = self.weak_from_this();
    auto route = props.route;
    // Only drags that move down at least as much as sideways: {3, 5} is taken, while {6, 5} and
    // any upward drag are not.
    h.acceptsDrag = [](Offset, Offset d) { return d.y > 0 && d.y >= std::abs(d.x); };
    h.onDragUpdate = [weak](Offset delta, Offset) {
      auto e = weak.lock();
      if (!e) return;
      auto& drag = e->renderState<SheetDrag>();
      // Floored at zero, so an upward move never lifts the sheet above its rest position.
      drag.offset = std::max(0.f, drag.offset + delta.y);
      // Only layout is needed: BottomSheetLayer reads the offset when it places the sheet.
      if (e->root()) e->root()->scheduleLayout();
    };
    h.onDragEnd = [weak, route] {
      auto e = weak.lock();
      if (!e) return;
      auto& drag = e->renderState<SheetDrag>();
      // A user's dismissal: the route's guards may keep the sheet open.
      if (drag.offset > e->size.height * 0.25f) {
        if (auto r = route.lock()) r->maybePop();
      }
      // Reset either way: a refused dismissal or a short drag puts the sheet back at rest.
      drag.offset = 0;
      if (e->root()) e->root()->scheduleLayout();
    };
    return true;
  }
};

// Puts the sheet at the bottom, moved down by its drag.
class BottomSheetLayer : public ChildrenInProps<BottomSheetLayer> {
 public:
  struct Props {
    Views children{};  // barrier, sheet
  };
  explicit BottomSheetLayer(Props p) : props(std::move(p)) {}
  Props props{};
  Size performLayout(Element& self, const BoxConstraints& c) const override {
    Size s = c.biggest();
    // Exactly two children, in the order the Props comment gives: the barrier, then the sheet.
    auto& barrier = *self.children()[0];
    barrier.layout(BoxConstraints::tight(s));
    barrier.offset = {};
    auto& sheet = *self.children()[1];
    Size ss = sheet.layout(BoxConstraints{0, s.width, 0, s.height});
    // For example, height 800, a 300-high sheet and a 50 drag give y = 550.
    sheet.offset = {0, s.height - ss.height + sheet.renderState<SheetDrag>().offset};
    return s;
  }
};

class SheetRoute : public Route {
 public:
  SheetRoute(WidgetBuilder builder, BottomSheetOptions options) : builder_(std::move(builder)), options_(options) {}
  // Not opaque, so the route below stays onstage behind the barrier.
  bool opaque() const override { return false; }
  ViewPtr buildContent(BuildContext& context) override {
    std::weak_ptr<Route> self = weak_from_this();
    // A tap above the sheet is the user's dismissal: the route's guards may keep it open.
    auto dismiss = [self] {
      if (auto r = self.lock()) r->maybePop();
    };
    // The barrier comes first and the sheet second, the order BottomSheetLayer expects.
    return make<BottomSheetLayer>({{make<ModalBarrier>({Color(0x8A000000), dismiss}),
                                    make<BottomSheetBox>({builder_(context), options_, self})}});
  }

 private:
  WidgetBuilder builder_{};
  BottomSheetOptions options_{};
};

}  // namespace

Future<std::any> showDialog(BuildContext& context, WidgetBuilder builder, bool barrierDismissible) {
  auto b = std::move(builder);
  // The caller's builder runs inside a Builder view made within the route's content.
  return Navigator::of(context).push(
      std::make_shared<DialogRoute>([b](BuildContext&) { return make<Builder>({b}); }, barrierDismissible));
}

Future<std::any> showModalBottomSheet(BuildContext& context, WidgetBuilder builder, BottomSheetOptions options) {
  auto b = std::move(builder);
  return Navigator::of(context).push(
      std::make_shared<SheetRoute>([b](BuildContext&) { return make<Builder>({b}); }, options));
}

namespace {

class PopScopeState : public StateOf<PopScope> {
 public:
  ViewPtr build(BuildContext& context) override {
    // The guards ask through the newest view's callbacks.
    Route* route = Route::of(context);
    // When the view has moved under another route, the old route's guard is removed before the new
    // route is remembered.
    if (route != route_.lock().get()) {
      unguardRoute();
      if (route) route_ = route->weak_from_this();
    }
    // Re-added on every build, which replaces this owner's entry. The guard reads widget() when it
    // is called, so it always uses the newest mayPop.
    if (auto r = route_.lock())
      r->addPopGuard(this, [this] {
        const auto& mayPop = widget().props.mayPop;
        return !mayPop || mayPop();
      });
    // The close guard is added once, and the root is kept so dispose can remove the guard.
    if (!root_) {
      root_ = detail::elementOf(context).root();
      if (root_)
        root_->addCloseGuard(this, [this] {
          const auto& mayClose = widget().props.mayCloseWindow;
          return !mayClose || mayClose();
        });
    }
    // Without a child this shows an empty view.
    return widget().props.child ? widget().props.child : empty();
  }
  void dispose() override {
    unguardRoute();
    // Both guards go, so no callback is left pointing at this disposed state.
    if (root_) root_->removeCloseGuard(this);
  }

 private:
  void unguardRoute() {
    if (auto r = route_.lock()) r->removePopGuard(this);
    route_.reset();
  }
  std::weak_ptr<Route> route_{};
  ViewRoot* root_ = nullptr;
};

}  // namespace

std::unique_ptr<State> PopScope::createState() const { return std::make_unique<PopScopeState>(); }

void closeWindow(BuildContext& context) {
  // Without a view root this does nothing.
  if (auto* root = detail::elementOf(context).root()) root->closeWindow();
}

}  // namespace engine::ui
