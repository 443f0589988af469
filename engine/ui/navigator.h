#pragma once
#include <any>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/runtime/future.h"
#include "engine/ui/basic_views.h"

namespace engine::ui {

class NavigatorState;
using WidgetBuilder = std::function<ViewPtr(BuildContext&)>;

struct RouteSettings {
  std::optional<std::string> name{};
};

// One entry of a navigator's stack; its future completes with the result it is popped with.
class Route : public std::enable_shared_from_this<Route> {
 public:
  explicit Route(RouteSettings settings = {});
  virtual ~Route() = default;
  RouteSettings settings{};

  // Everything the route shows (for overlays: the barrier and the content).
  virtual ViewPtr buildContent(BuildContext& context) = 0;
  // An opaque route hides the routes below it.
  virtual bool opaque() const { return true; }
  virtual bool isPageRoute() const { return false; }

  bool isFirst() const;
  bool isCurrent() const;
  bool isActive() const { return navigator_ != nullptr; }
  NavigatorState* navigator() const { return navigator_; }
  Future<std::any> popped() const { return promise_.future(); }
  // The route whose content holds this context.
  static Route* of(BuildContext& context);

  // Guards asked before the user's back action (the app bar's back arrow, Escape) closes the
  // route: one that answers false keeps it open, and may ask the user and then close it with
  // popRoute. Pops made by the app (pop, popRoute, popUntil) are never asked.
  void addPopGuard(const void* owner, std::function<bool()> mayPop);
  void removePopGuard(const void* owner);
  // The user's back action on this route: pops it unless a guard keeps it. True when the action
  // was taken care of (popped, or kept by a guard); false when the route cannot be popped.
  bool maybePop();

 private:
  friend class NavigatorState;
  friend class RouteHost;
  std::vector<std::pair<const void*, std::function<bool()>>> popGuards_{};
  NavigatorState* navigator_ = nullptr;
  Promise<std::any> promise_{};
  ViewPtr host_{};
  // What had the keyboard when the route was pushed; it has it again when the route is popped.
  std::weak_ptr<Element> focusBefore_{};
  bool offstage_ = false;
  uint64_t id_{};
};

// A full-screen page.
class MaterialPageRoute : public Route {
 public:
  explicit MaterialPageRoute(WidgetBuilder builder, RouteSettings settings = {});
  ViewPtr buildContent(BuildContext& context) override;
  bool isPageRoute() const override { return true; }

 private:
  WidgetBuilder builder_{};
};

// Told of every change to the navigator's stack.
class RouteObserver {
 public:
  virtual ~RouteObserver() = default;
  virtual void didPush(Route& /*route*/, Route* /*previousRoute*/) {}
  virtual void didPop(Route& /*route*/, Route* /*previousRoute*/) {}
  virtual void didReplace(Route* /*newRoute*/, Route* /*oldRoute*/) {}
};

class Navigator : public StatefulView {
 public:
  struct Props {
    ViewPtr home{};
    std::map<std::string, WidgetBuilder> routes{};
    std::vector<std::shared_ptr<RouteObserver>> observers{};
  };
  explicit Navigator(Props p) : props(std::move(p)) {}
  Props props{};
  std::unique_ptr<State> createState() const override;
  // The nearest navigator above the context; throws when there is none.
  static NavigatorState& of(BuildContext& context);
  static bool pop(BuildContext& context, std::any result = {});
};

class NavigatorState : public StateOf<Navigator> {
 public:
  Future<std::any> push(std::shared_ptr<Route> route);
  // Replaces the top route; the old one completes with `result`.
  Future<std::any> pushReplacement(std::shared_ptr<Route> route, std::any result = {});
  // Pushes a route of the route table; fails when the name is not in it.
  Future<std::any> pushNamed(const std::string& name);
  // Pops the top route unless it is the only one; true when it popped.
  bool pop(std::any result = {});
  // The user's back action on the top route (see Route::maybePop).
  bool maybePop();
  bool canPop() const { return routes_.size() > 1; }
  // Pops until the predicate holds for the top route.
  void popUntil(const std::function<bool(const Route&)>& predicate);
  // Pops this route if it is on top.
  bool popRoute(Route& route, std::any result = {});
  const std::vector<std::shared_ptr<Route>>& routes() const { return routes_; }

  void initState() override;
  void dispose() override;
  ViewPtr build(BuildContext& context) override;

 private:
  void changed();
  std::vector<std::shared_ptr<Route>> routes_{};
};

// Builds its child with its own context (one below the views above it).
class Builder : public StatelessView {
 public:
  struct Props {
    WidgetBuilder builder{};
  };
  explicit Builder(Props p) : builder(std::move(p.builder)) {}
  WidgetBuilder builder{};
  ViewPtr build(BuildContext& context) const override { return builder(context); }
};

// Guards the user's leaving of the route it sits in, and of the window, while `mayPop` or
// `mayCloseWindow` answers false: the back arrow and Escape then leave the route open, and the
// window's close button leaves the window open (see ViewRoot::requestClose). The callback is the
// place to ask the user, and to close the route (popRoute) or the window (closeWindow) when they
// agree. An unset callback guards nothing.
class PopScope : public StatefulView {
 public:
  struct Props {
    ViewPtr child{};
    std::function<bool()> mayPop{};
    std::function<bool()> mayCloseWindow{};
  };
  explicit PopScope(Props p) : props(std::move(p)) {}
  Props props{};
  std::unique_ptr<State> createState() const override;
};

// Closes the window that shows the context's tree, without asking the close guards (for a guard
// whose user agreed to close).
void closeWindow(BuildContext& context);

// A predicate for popUntil: stop at the first route.
bool isFirstRoute(const Route& r);

// The dimmed layer under a dialog or sheet; a tap on it closes the route when allowed.
class ModalBarrier : public RenderView {
 public:
  struct Props {
    Color color = Color(0x8A000000);
    VoidCallback onDismiss{};
  };
  explicit ModalBarrier(Props p) : props(std::move(p)) {}
  Props props{};
  Size performLayout(Element&, const BoxConstraints& c) const override { return c.biggest(); }
  void paint(PaintContext& ctx, Element& self, Offset origin) const override;
  bool hitTestSelf(const Element&) const override { return true; }
  bool pointerHandler(Element& self, PointerHandler& h) const override;
  // Escape closes what it lies under; Tab passes it.
  bool takesFocus(Element&) const override { return false; }
};

// Children on top of each other, each placed by the alignment.
class Stack : public ChildrenInProps<Stack> {
 public:
  struct Props {
    Views children{};
    Alignment alignment = Alignment::topLeft();
  };
  explicit Stack(Props p) : props(std::move(p)) {}
  Props props{};
  Size performLayout(Element& self, const BoxConstraints& c) const override;
};

// The box of a dialog: centred, inset from the screen's edges.
class Dialog : public RenderView {
 public:
  struct Props {
    ViewPtr child{};
    Color backgroundColor = Colors::white;
    float elevation = 24;
    float radius = 4;
  };
  explicit Dialog(Props p) : props(std::move(p)) {}
  Props props{};
  Views childViews() const override { return {props.child ? props.child : empty()}; }
  Size performLayout(Element& self, const BoxConstraints& c) const override;
  void paint(PaintContext& ctx, Element& self, Offset origin) const override;
  bool hitTestSelf(const Element&) const override { return true; }
};

// Opens a dialog route; the future completes when it is popped, with the pop's result.
Future<std::any> showDialog(BuildContext& context, WidgetBuilder builder, bool barrierDismissible = true);

struct BottomSheetOptions {
  // Full height: the sheet may be as tall as the screen; otherwise at most 9/16 of it.
  bool isScrollControlled = false;
  float topRadius = 0;
  Color backgroundColor = Colors::white;
};

// Opens a modal sheet at the bottom; a drag down or a tap above it closes it, as the back action
// does, unless a guard of the route (a PopScope in the sheet) keeps it open.
Future<std::any> showModalBottomSheet(BuildContext& context, WidgetBuilder builder, BottomSheetOptions options = {});

}  // namespace engine::ui
