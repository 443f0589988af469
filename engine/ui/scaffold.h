#pragma once
#include <chrono>
#include <deque>
#include <optional>

#include "engine/runtime/future.h"
#include "engine/runtime/timer.h"
#include "engine/ui/basic_views.h"

namespace engine::ui {

// A round tap target holding an icon.
class IconButton : public RenderView {
 public:
  struct Props {
    IconData icon = IconData::menu;
    std::optional<Color> color{};
    VoidCallback onPressed{};
  };
  explicit IconButton(Props p) : props(std::move(p)) {}
  Props props{};
  Views childViews() const override { return {make<Icon>({props.icon, 24, props.color})}; }
  Size performLayout(Element& self, const BoxConstraints& c) const override;
  bool hitTestSelf(const Element&) const override { return true; }
  bool pointerHandler(Element& self, PointerHandler& h) const override;
};

// The bar at the top of a screen: back arrow on pushed pages, menu button with a drawer.
class AppBar : public StatelessView {
 public:
  struct Props {
    ViewPtr title{};
    std::optional<Color> backgroundColor{};
    std::optional<Color> iconColor{};
    float elevation = 4;
    bool automaticallyImplyLeading = true;
  };
  explicit AppBar(Props p) : props(std::move(p)) {}
  Props props{};
  ViewPtr build(BuildContext& context) const override;
};

class Drawer : public RenderView {
 public:
  struct Props {
    ViewPtr child{};
    float elevation = 16;
    Color backgroundColor = Colors::white;
  };
  explicit Drawer(Props p) : props(std::move(p)) {}
  Props props{};
  Views childViews() const override { return {props.child ? props.child : empty()}; }
  Size performLayout(Element& self, const BoxConstraints& c) const override;
  void paint(PaintContext& ctx, Element& self, Offset origin) const override;
  bool hitTestSelf(const Element&) const override { return true; }
};

struct SnackBar {
  ViewPtr content{};
  std::chrono::milliseconds duration{4000};
  Color backgroundColor = Color(0xFF323232);
};

// A screen: app bar, body, floating button, drawer and a queue of snack bars.
class Scaffold : public StatefulView {
 public:
  struct Props {
    ViewPtr appBar{};
    ViewPtr body{};
    ViewPtr drawer{};  // built only while open
    ViewPtr floatingActionButton{};
    std::optional<Color> backgroundColor{};
    bool resizeToAvoidBottomInset = true;
  };
  explicit Scaffold(Props p) : props(std::move(p)) {}
  Props props{};
  std::unique_ptr<State> createState() const override;
  // The nearest scaffold above the context; throws without one.
  static class ScaffoldState& of(BuildContext& context);
  // The height the floating button takes at the bottom of the body with its margins: what a list under it
  // leaves free below its end, so that its last row can be scrolled clear of the button.
  static constexpr float kFloatingButtonRoom = 16 + 56 + 16;
};

class ScaffoldState : public StateOf<Scaffold> {
 public:
  bool hasDrawer() const { return static_cast<bool>(widget().props.drawer); }
  bool isDrawerOpen() const { return drawerOpen_; }
  void openDrawer();
  void closeDrawer();
  // Queues the snack bar; the future completes when it has gone.
  Future<void> showSnackBar(SnackBar bar);
  void hideCurrentSnackBar();
  size_t queuedSnackBars() const { return snackBars_.size(); }

  void dispose() override;
  ViewPtr build(BuildContext& context) override;

 private:
  struct Queued {
    SnackBar bar{};
    Promise<void> closed{};
  };
  void showNext();
  bool drawerOpen_ = false;
  std::deque<Queued> snackBars_{};
  Timer snackTimer_{};
  bool snackShowing_ = false;
};

}  // namespace engine::ui
