/*
 * Builds a screen from an app bar, a body, a floating button, a queue of snack bars and a
 * slide-out drawer. ScaffoldState holds the drawer flag and the snack-bar queue, and changes them
 * through setState. Its build hands ScaffoldLayout five parts in a fixed order (body, app bar,
 * floating button, snack bar, drawer layer), and the layout and focus order look them up by that
 * position. Opening the drawer registers a back handler on the view root, and closing or disposing
 * removes it. The front snack bar stays up until its timer or hideCurrentSnackBar completes its
 * promise and moves on to the next.
 */
#include "engine/ui/scaffold.h"

#include <stdexcept>

#include "engine/ui/media_query.h"
#include "engine/ui/navigator.h"
#include "engine/ui/tap.h"
#include "engine/ui/theme.h"
#include "engine/ui/view_root.h"

namespace engine::ui {

// Asks for 48x48 within the constraints and gives the icon up to that size loosely, then centres
// it. For example, tight 40x40 constraints with a 24x24 icon put the icon at (8,8).
Size IconButton::performLayout(Element& self, const BoxConstraints& c) const {
  Size s = c.constrain({48, 48});
  auto& ch = *self.children()[0];
  Size cs = ch.layout(BoxConstraints::loose(s));
  ch.offset = Alignment::center().place(s, cs);
  return s;
}

// Takes the pointer only when onPressed is set, so a button without a callback does not claim
// taps.
bool IconButton::pointerHandler(Element&, PointerHandler& h) const { return takeTap(h, props.onPressed); }

namespace {
class AppBarBox : public RenderView {
 public:
  struct Props {
    ViewPtr leading{};
    ViewPtr title{};
    Color background{};
    float elevation{};
  };
  explicit AppBarBox(Props p) : props(std::move(p)) {}
  Props props{};
  Views childViews() const override {
    // Empty placeholders always give two children, so performLayout can index 0 and 1 without
    // checks.
    return {props.leading ? props.leading : empty(), props.title ? props.title : empty()};
  }
  Size performLayout(Element& self, const BoxConstraints& c) const override {
    Size s = c.constrain({c.maxWidth, 56});
    auto& lead = *self.children()[0];
    Size ls = lead.layout(BoxConstraints::loose(s));
    lead.offset = {4, (s.height - ls.height) / 2};
    auto& title = *self.children()[1];
    // The title starts 72 in when there is a leading button, else 16, and keeps 16 free on the
    // right. On a 360-wide bar with a back arrow, that gives a title at most 272 wide, clamped to
    // zero on narrow bars.
    float x = props.leading ? 72 : 16;
    Size ts = title.layout(BoxConstraints{0, std::max(0.f, s.width - x - 16), 0, s.height});
    title.offset = {x, (s.height - ts.height) / 2};
    return s;
  }
  void paint(PaintContext& ctx, Element& self, Offset origin) const override {
    BoxDecoration d{};
    d.color = props.background;
    d.boxShadow = elevationShadow(props.elevation);
    ctx.box(Rect::fromOffsetSize(origin, self.size), d);
  }
  bool hitTestSelf(const Element&) const override { return true; }
};

// Places the parts of a scaffold; the keyboard inset shrinks the body unless told not to.
class ScaffoldLayout : public RenderView {
 public:
  struct Props {
    Views parts{};  // body, app bar, floating button, snack bar, drawer layer
    Color background{};
    bool resize{};
    bool hasDrawer{};
    std::function<void()> openDrawer{};
    bool drawerOpen{};
  };
  explicit ScaffoldLayout(Props p) : props(std::move(p)) {}
  Props props{};
  Views childViews() const override { return props.parts; }
  // An open drawer keeps the keyboard's focus, as a dialog does.
  FocusChildren focusChildren(const Element&) const override {
    return props.drawerOpen ? FocusChildren::last : FocusChildren::all;
  }
  // The bar at the top is read first, then the body, the floating button and the snack bar.
  std::vector<size_t> focusChildOrder(const Element&) const override { return {1, 0, 2, 3, 4}; }
  // The app bar is laid out first because the body's top and height depend on it. With a height of
  // 800, a bar of 56 and a keyboard inset of 300, resize gives a body 444 high (800-300-56);
  // without resize it is 744. The snack bar always sits above the inset, at 500, and the floating
  // button sits 16 above the snack bar's top and 16 from the right edge.
  Size performLayout(Element& self, const BoxConstraints& c) const override {
    Size s = c.biggest();
    float inset = MediaQuery::of(self).viewInsets.bottom;
    auto& kids = self.children();
    Size bar = kids[1]->layout(BoxConstraints{s.width, s.width, 0, s.height});
    kids[1]->offset = {};
    float bottom = s.height - (props.resize ? inset : 0);
    float bodyH = std::max(0.f, bottom - bar.height);
    kids[0]->layout(BoxConstraints::tight({s.width, bodyH}));
    kids[0]->offset = {0, bar.height};
    Size snack = kids[3]->layout(BoxConstraints{s.width, s.width, 0, s.height});
    float snackBottom = s.height - inset;
    kids[3]->offset = {0, snackBottom - snack.height};
    Size fab = kids[2]->layout(BoxConstraints::loose(s));
    kids[2]->offset = {s.width - 16 - fab.width, snackBottom - snack.height - 16 - fab.height};
    // The drawer layer covers the whole screen so its barrier can catch taps anywhere.
    kids[4]->layout(BoxConstraints::tight(s));
    kids[4]->offset = {};
    return s;
  }
  void paint(PaintContext& ctx, Element& self, Offset origin) const override {
    ctx.fillRect(Rect::fromOffsetSize(origin, self.size), props.background, {});
  }
  bool hitTestSelf(const Element&) const override { return true; }
  bool pointerHandler(Element&, PointerHandler& h) const override {
    if (!props.hasDrawer) return false;
    auto open = props.openDrawer;
    // Shared between the copies of the callbacks so that one swipe calls open only once, although
    // drag updates keep coming.
    auto opened = std::make_shared<bool>(false);
    // A swipe from the leading edge pulls the drawer out.
    h.acceptsDrag = [](Offset start, Offset d) { return start.x < 20 && d.x > std::abs(d.y); };
    h.onDragUpdate = [open, opened](Offset, Offset local) {
      if (!*opened && local.x > 40) {
        *opened = true;
        open();
      }
    };
    return true;
  }
};

class DrawerLayer : public RenderView {
 public:
  struct Props {
    ViewPtr drawer{};
    std::function<void()> close{};
  };
  explicit DrawerLayer(Props p) : props(std::move(p)) {}
  Props props{};
  // The barrier comes first and the drawer second, so the drawer is laid out above it. The barrier
  // is given close, and the drawer is built only while this layer exists.
  Views childViews() const override { return {make<ModalBarrier>({Color(0x8A000000), props.close}), props.drawer}; }
  Size performLayout(Element& self, const BoxConstraints& c) const override {
    Size s = c.biggest();
    self.children()[0]->layout(BoxConstraints::tight(s));
    self.children()[0]->offset = {};
    // The drawer is at most 304 wide and leaves 56 of the screen beside it. On a 320-wide screen
    // it is 264 wide.
    float w = std::min(304.f, s.width - 56);
    self.children()[1]->layout(BoxConstraints::tight({w, s.height}));
    self.children()[1]->offset = {};
    return s;
  }
  bool hitTestSelf(const Element&) const override { return true; }
  bool pointerHandler(Element&, PointerHandler& h) const override {
    auto close = props.close;
    // Only leftward, mostly horizontal drags are taken. Close fires once the finger is 60 left of
    // where the drag started, and the closed flag keeps it from firing again in the same drag.
    h.acceptsDrag = [](Offset, Offset d) { return d.x < 0 && -d.x > std::abs(d.y); };
    auto closed = std::make_shared<bool>(false);
    auto start = std::make_shared<float>(0);
    h.onDragStart = [start](Offset local) { *start = local.x; };
    h.onDragUpdate = [close, closed, start](Offset, Offset local) {
      if (!*closed && *start - local.x > 60) {
        *closed = true;
        close();
      }
    };
    return true;
  }
};
}  // namespace

ViewPtr AppBar::build(BuildContext& context) const {
  const auto& theme = Theme::of(context);
  Color iconColor = props.iconColor.value_or(theme.colorScheme.onPrimary);
  ViewPtr leading{};
  if (props.automaticallyImplyLeading) {
    Route* route = Route::of(context);
    auto* scaffold = context.findAncestorStateOfType<ScaffoldState>();
    // A back arrow appears on any route below the first one that has a navigator; otherwise a menu
    // button appears when the enclosing scaffold has a drawer.
    if (route && route->navigator() && !route->isFirst()) {
      // A weak pointer, so the button does nothing once the route is gone.
      std::weak_ptr<Route> weak = route->weak_from_this();
      leading = make<IconButton>({IconData::arrowBack, iconColor, [weak] {
                                    auto r = weak.lock();
                                    if (r) r->maybePop();
                                  }});
    } else if (scaffold && scaffold->hasDrawer()) {
      leading = make<IconButton>({IconData::menu, iconColor, [scaffold] { scaffold->openDrawer(); }});
    }
  }
  // A null title stays null, and AppBarBox replaces it with an empty view.
  ViewPtr title =
      props.title
          ? make<DefaultTextStyle>({TextStyle{theme.colorScheme.onPrimary, 20, FontWeight::w500, {}}, props.title})
          : nullptr;
  return make<AppBarBox>({leading, title, props.backgroundColor.value_or(theme.primaryColor), props.elevation});
}

// The drawer's single child fills exactly the space the drawer is given.
Size Drawer::performLayout(Element& self, const BoxConstraints& c) const {
  Size s = c.biggest();
  self.children()[0]->layout(BoxConstraints::tight(s));
  self.children()[0]->offset = {};
  return s;
}

void Drawer::paint(PaintContext& ctx, Element& self, Offset origin) const {
  BoxDecoration d{};
  d.color = props.backgroundColor;
  d.boxShadow = elevationShadow(props.elevation);
  ctx.box(Rect::fromOffsetSize(origin, self.size), d);
}

std::unique_ptr<State> Scaffold::createState() const { return std::make_unique<ScaffoldState>(); }

ScaffoldState& Scaffold::of(BuildContext& context) {
  auto* s = context.findAncestorStateOfType<ScaffoldState>();
  if (!s) throw std::logic_error("Scaffold::of called with a context that has no Scaffold above it");
  return *s;
}

void ScaffoldState::openDrawer() {
  // The early return keeps a second back handler from being registered while the drawer is open.
  if (!hasDrawer() || drawerOpen_) return;
  if (auto* root = detail::elementOf(context()).root()) {
    // Moves keyboard focus off any field behind the drawer.
    root->unfocus();
    // While the drawer is open, back closes it and reports the press as handled by returning true.
    root->addBackHandler(this, [this] {
      closeDrawer();
      return true;
    });
  }
  setState([&] { drawerOpen_ = true; });
}

void ScaffoldState::closeDrawer() {
  if (!drawerOpen_) return;
  if (auto* root = detail::elementOf(context()).root()) root->removeBackHandler(this);
  setState([&] { drawerOpen_ = false; });
}

Future<void> ScaffoldState::showSnackBar(SnackBar bar) {
  // A new bar waits behind the others; showNext starts it only when nothing is showing.
  snackBars_.push_back({std::move(bar), Promise<void>()});
  auto f = snackBars_.back().closed.future();
  if (!snackShowing_) showNext();
  return f;
}

void ScaffoldState::showNext() {
  // Once the queue is empty, the flag is cleared and a rebuild removes the bar.
  if (snackBars_.empty()) {
    snackShowing_ = false;
    setState();
    return;
  }
  snackShowing_ = true;
  // Each bar's timer hides it, and that hide chains to the next bar. With two 4000 ms bars, the
  // second appears at 4 s and its future completes at 8 s.
  snackTimer_ = Timer::run(std::chrono::duration_cast<Duration>(snackBars_.front().bar.duration),
                           [this] { hideCurrentSnackBar(); });
  setState();
}

void ScaffoldState::hideCurrentSnackBar() {
  if (!snackShowing_ || snackBars_.empty()) return;
  // Cancelling first keeps a manual hide from letting the old timer hide the next bar.
  snackTimer_.cancel();
  // The entry is taken out of the queue before its promise completes.
  auto done = std::move(snackBars_.front());
  snackBars_.pop_front();
  done.closed.complete();
  showNext();
}

void ScaffoldState::dispose() {
  snackTimer_.cancel();
  // Every queued future completes, including bars never shown, so code awaiting them is not left
  // waiting.
  for (auto& q : snackBars_) q.closed.complete();
  snackBars_.clear();
  if (auto* root = detail::elementOf(context()).root()) root->removeBackHandler(this);
}

ViewPtr ScaffoldState::build(BuildContext& context) {
  const auto& p = widget().props;
  const auto& theme = Theme::of(context);
  ViewPtr snack = empty();
  // Only the front bar is built, with 16/14 padding, a minimum height of 48 and white 14-point
  // text.
  if (snackShowing_ && !snackBars_.empty()) {
    const auto& bar = snackBars_.front().bar;
    snack = make<Container>({.padding = EdgeInsets::symmetric(16, 14),
                             .color = bar.backgroundColor,
                             .constraints = BoxConstraints{0, kInfinity, 48, kInfinity},
                             .child = make<DefaultTextStyle>({TextStyle{Colors::white, 14, std::nullopt, {}},
                                                              bar.content ? bar.content : empty()})});
  }
  ViewPtr drawerLayer = empty();
  if (drawerOpen_ && p.drawer) drawerLayer = make<DrawerLayer>({p.drawer, [this] { closeDrawer(); }});
  // This order must match the indexes used by ScaffoldLayout's performLayout and focusChildOrder.
  return make<ScaffoldLayout>({{p.body ? p.body : empty(), p.appBar ? p.appBar : empty(),
                                p.floatingActionButton ? p.floatingActionButton : empty(), snack, drawerLayer},
                               p.backgroundColor.value_or(theme.scaffoldBackgroundColor),
                               p.resizeToAvoidBottomInset,
                               hasDrawer(),
                               [this] { openDrawer(); },
                               drawerOpen_ && p.drawer != nullptr});
}

}  // namespace engine::ui
