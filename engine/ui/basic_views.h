/*
 * Declares the toolkit's basic views: inherited views that pass a text style and an icon theme
 * down the tree, leaf render views (text, icon, divider, progress ring, buttons, check box),
 * single- and multi-child layout views, and vertical scroll views. Most views take a Props struct
 * that the constructor copies or moves into a public props field. Render work goes through the
 * performLayout(self, constraints) and paint(ctx, self, origin) overrides, hit testing through
 * hitTestSelf, and input through pointerHandler. The two scroll views share ScrollViewBase, which
 * asks them through pure virtuals for shrink-wrap, scrollability and padding. Free functions such
 * as text, sizedBox and icon build common views in one call.
 */
#pragma once
#include <algorithm>
#include <functional>
#include <optional>
#include <string>

#include "engine/ui/element.h"
#include "engine/ui/paint.h"
#include "engine/ui/style.h"
#include "engine/ui/text_measurer.h"

namespace engine::ui {

using VoidCallback = std::function<void()>;

// The text style that texts below it start from.
class DefaultTextStyle : public InheritedView {
 public:
  struct Props {
    TextStyle style{};
    ViewPtr child{};
  };
  // child is a member of the InheritedView base, so it cannot go in this initializer list and is
  // moved in the body instead.
  explicit DefaultTextStyle(Props p) : style(p.style) { child = std::move(p.child); }
  TextStyle style{};
  // Dependents are told to rebuild only when the style actually differs; old must be a
  // DefaultTextStyle, because the static_cast does no check.
  bool updateShouldNotify(const InheritedView& old) const override {
    return static_cast<const DefaultTextStyle&>(old).style != style;
  }
  // The inherited style merged over the toolkit's default (size 14, black87, normal).
  static TextStyle of(Element& context);
};

// Passes an icon colour and size to the icons below it; Props defaults to black54 at size 24.
class IconTheme : public InheritedView {
 public:
  struct Props {
    Color color = Colors::black54;
    float size = 24;
    ViewPtr child{};
  };
  explicit IconTheme(Props p) : color(p.color), size(p.size) { child = std::move(p.child); }
  Color color{};
  float size{};
  // Notifies when either field changes, so a new size with the same colour still reaches every
  // icon.
  bool updateShouldNotify(const InheritedView& old) const override {
    auto& o = static_cast<const IconTheme&>(old);
    return o.color != color || o.size != size;
  }
};

// Leaf view that measures and paints one string; hitTestSelf is always true, so taps on the text's
// box count as hits on it.
class Text : public RenderView {
 public:
  struct Props {
    std::string data{};
    TextStyle style{};
    TextAlign textAlign = TextAlign::start;
    int maxLines = 0;  // 0: no limit
  };
  explicit Text(Props p) : props(std::move(p)) {}
  Props props{};
  Size performLayout(Element& self, const BoxConstraints& c) const override;
  void paint(PaintContext& ctx, Element& self, Offset origin) const override;
  bool hitTestSelf(const Element&) const override { return true; }
  // For data OK this yields "OK" with the quotes included.
  std::string describe(const Element&) const override { return "\"" + props.data + "\""; }
};

ViewPtr text(std::string data, TextStyle style = {}, TextAlign align = TextAlign::start);

enum class MainAxisAlignment { start, end, center, spaceBetween, spaceAround, spaceEvenly };
enum class CrossAxisAlignment { start, end, center, stretch };
enum class MainAxisSize { min, max };

// Shared by Row and Column; the defaults pack children at the start of the main axis, centre them
// across it, and take the largest main size allowed.
struct FlexProps {
  Views children{};
  MainAxisAlignment mainAxisAlignment = MainAxisAlignment::start;
  CrossAxisAlignment crossAxisAlignment = CrossAxisAlignment::center;
  MainAxisSize mainAxisSize = MainAxisSize::max;
};

// Props is only an alias of FlexProps, so the same braced props work for a Column or a Row.
class Column : public ChildrenInProps<Column> {
 public:
  using Props = FlexProps;
  explicit Column(Props p) : props(std::move(p)) {}
  Props props{};
  Size performLayout(Element& self, const BoxConstraints& c) const override;
};

// Row has the same props as Column and is laid out along the other axis by its own performLayout.
class Row : public ChildrenInProps<Row> {
 public:
  using Props = FlexProps;
  explicit Row(Props p) : props(std::move(p)) {}
  Props props{};
  Size performLayout(Element& self, const BoxConstraints& c) const override;
};

// Takes its share of the free space along its row or column.
class Expanded : public ChildrenInProps<Expanded> {
 public:
  struct Props {
    ViewPtr child{};
    int flex = 1;
  };
  explicit Expanded(Props p) : props(std::move(p)) {}
  Props props{};
  // The share is clamped to at least 1: flex 0 or -2 gives 1, flex 3 gives 3, so an Expanded never
  // takes a zero or negative share.
  int flexFactor() const override { return std::max(1, props.flex); }
};

// Empty flexible space.
ViewPtr spacer(int flex = 1);

class Padding : public ChildrenInProps<Padding> {
 public:
  struct Props {
    EdgeInsets padding{};
    ViewPtr child{};
  };
  explicit Padding(Props p) : props(std::move(p)) {}
  // padding is the space kept around the child inside this box.
  Props props{};
  Size performLayout(Element& self, const BoxConstraints& c) const override;
};

class SizedBox : public ChildrenInProps<SizedBox> {
 public:
  struct Props {
    std::optional<float> width{};
    std::optional<float> height{};
    ViewPtr child{};
  };
  explicit SizedBox(Props p) : props(std::move(p)) {}
  // width and height are optional; each one that is set is the size asked for on that axis.
  Props props{};
  Size performLayout(Element& self, const BoxConstraints& c) const override;
};

ViewPtr sizedBox(std::optional<float> width, std::optional<float> height, ViewPtr child = nullptr);

class Container : public ChildrenInProps<Container> {
 public:
  struct Props {
    std::optional<float> width{};
    std::optional<float> height{};
    EdgeInsets padding{};
    EdgeInsets margin{};
    std::optional<Color> color{};
    std::optional<BoxDecoration> decoration{};
    std::optional<Alignment> alignment{};
    std::optional<BoxConstraints> constraints{};
    ViewPtr child{};
  };
  explicit Container(Props p) : props(std::move(p)) {}
  Props props{};
  Size performLayout(Element& self, const BoxConstraints& c) const override;
  void paint(PaintContext& ctx, Element& self, Offset origin) const override;
  // True only when color or decoration is set, so a Container with neither is not a hit target on
  // its own.
  bool hitTestSelf(const Element&) const override { return props.color || props.decoration; }
};

class Align : public ChildrenInProps<Align> {
 public:
  struct Props {
    Alignment alignment = Alignment::center();
    ViewPtr child{};
    std::optional<float> widthFactor{};
    std::optional<float> heightFactor{};
  };
  explicit Align(Props p) : props(std::move(p)) {}
  Props props{};
  Size performLayout(Element& self, const BoxConstraints& c) const override;
};

class Center : public Align {
 public:
  struct Props {
    ViewPtr child{};
  };
  // Forwards to Align with centre alignment; widthFactor and heightFactor stay unset because the
  // braced Props leaves them default.
  explicit Center(Props p) : Align(Align::Props{Alignment::center(), std::move(p.child)}) {}
};

class Divider : public RenderView {
 public:
  struct Props {
    // height is the full extent the divider takes, which may be larger than the line thickness.
    float height = 16;
    float thickness = 0;  // 0: one pixel
    std::optional<Color> color{};
    float indent = 0;
    float endIndent = 0;
  };
  explicit Divider(Props p) : props(p) {}
  Props props{};
  Size performLayout(Element& self, const BoxConstraints& c) const override;
  void paint(PaintContext& ctx, Element& self, Offset origin) const override;
};

// The glyphs that paintIcon can draw; Icon defaults to add.
enum class IconData {
  menu,
  arrowBack,
  add,
  refresh,
  fileUpload,
  fileCopy,
  exitToApp,
  check,
  chevronLeft,
  chevronRight,
  close
};

class Icon : public RenderView {
 public:
  struct Props {
    IconData icon = IconData::add;
    std::optional<float> size{};
    std::optional<Color> color{};
  };
  explicit Icon(Props p) : props(p) {}
  Props props{};
  Size performLayout(Element& self, const BoxConstraints& c) const override;
  void paint(PaintContext& ctx, Element& self, Offset origin) const override;
  bool hitTestSelf(const Element&) const override { return true; }
  // Defined out of line, unlike the one-line describe overrides in this header.
  std::string describe(const Element&) const override;
};

ViewPtr icon(IconData icon, std::optional<Color> color = std::nullopt, std::optional<float> size = std::nullopt);
// Draws a glyph into r in the given colour, so other painters can draw an icon without building an
// Icon element.
void paintIcon(PaintContext& ctx, IconData icon, const Rect& r, Color color);

class CircularProgressIndicator : public RenderView {
 public:
  struct Props {
    // Width of the ring's stroke, 4 by default.
    float strokeWidth = 4;
    std::optional<Color> color{};
  };
  explicit CircularProgressIndicator(Props p) : props(p) {}
  Props props{};
  Size performLayout(Element& self, const BoxConstraints& c) const override;
  void paint(PaintContext& ctx, Element& self, Offset origin) const override;
};

// A tap area over its child.
class GestureDetector : public ChildrenInProps<GestureDetector> {
 public:
  struct Props {
    ViewPtr child{};
    VoidCallback onTap{};
  };
  explicit GestureDetector(Props p) : props(std::move(p)) {}
  Props props{};
  bool hitTestSelf(const Element&) const override { return true; }
  // Returns a bool, so the handler can report whether it took the pointer.
  bool pointerHandler(Element& self, PointerHandler& h) const override;
};

// Keeps the keyboard's Tab out of its child, whose taps still work: for a grid that the arrow keys move
// through instead (a calendar's days).
class ExcludeFocus : public StatelessView {
 public:
  struct Props {
    ViewPtr child{};
  };
  explicit ExcludeFocus(Props p) : props(std::move(p)) {}
  Props props{};
  // Falls back to empty() when there is no child, so build never returns a null view.
  ViewPtr build(BuildContext&) const override { return props.child ? props.child : empty(); }
  // FocusChildren::none keeps focus traversal out of the whole subtree while taps still reach it.
  FocusChildren focusChildren(const Element&) const override { return FocusChildren::none; }
};

// A tap area that shows a light highlight while pressed.
class InkWell : public GestureDetector {
 public:
  using GestureDetector::GestureDetector;
};

// Defaults give a corner radius of 4, a minimum size of 64 by 36 and an elevation of 2; unset
// colours are left to the button's own painting.
struct ButtonStyle {
  std::optional<Color> backgroundColor{};
  std::optional<Color> foregroundColor{};
  float radius = 4;
  float minWidth = 64;
  float minHeight = 36;
  EdgeInsets padding = EdgeInsets::symmetric(16, 0);
  float elevation = 2;
};

// A RenderView rather than ChildrenInProps, so it lists its child itself through childViews.
class ElevatedButton : public RenderView {
 public:
  struct Props {
    VoidCallback onPressed{};
    ViewPtr child{};
    ButtonStyle style{};
  };
  explicit ElevatedButton(Props p) : props(std::move(p)) {}
  Props props{};
  // Lists the view's child for the element tree, because the child sits in props.child rather than
  // in a ChildrenInProps base.
  Views childViews() const override;
  Size performLayout(Element& self, const BoxConstraints& c) const override;
  void paint(PaintContext& ctx, Element& self, Offset origin) const override;
  bool hitTestSelf(const Element&) const override { return true; }
  bool pointerHandler(Element& self, PointerHandler& h) const override;
};

class FloatingActionButton : public RenderView {
 public:
  struct Props {
    VoidCallback onPressed{};
    ViewPtr child{};
    std::optional<Color> backgroundColor{};
    std::optional<Color> foregroundColor{};
  };
  explicit FloatingActionButton(Props p) : props(std::move(p)) {}
  Props props{};
  // Lists the child, as ElevatedButton does.
  Views childViews() const override;
  Size performLayout(Element& self, const BoxConstraints& c) const override;
  void paint(PaintContext& ctx, Element& self, Offset origin) const override;
  bool hitTestSelf(const Element&) const override { return true; }
  bool pointerHandler(Element& self, PointerHandler& h) const override;
};

class Checkbox : public RenderView {
 public:
  struct Props {
    bool value = false;
    // Called with the new value.
    std::function<void(bool)> onChanged{};
    std::optional<Color> activeColor{};
    Color checkColor = Colors::white;
  };
  explicit Checkbox(Props p) : props(std::move(p)) {}
  Props props{};
  Size performLayout(Element& self, const BoxConstraints& c) const override;
  void paint(PaintContext& ctx, Element& self, Offset origin) const override;
  bool hitTestSelf(const Element&) const override { return true; }
  bool pointerHandler(Element& self, PointerHandler& h) const override;
  // A box without a change handler takes taps but is no stop for the keyboard.
  bool takesFocus(Element&) const override { return static_cast<bool>(props.onChanged); }
  // Gives "checked" or "unchecked" from props.value.
  std::string describe(const Element&) const override { return props.value ? "checked" : "unchecked"; }
};

// A row of a list: leading view, title (and subtitle), trailing view.
class ListTile : public RenderView {
 public:
  struct Props {
    ViewPtr leading{};
    ViewPtr title{};
    ViewPtr subtitle{};
    ViewPtr trailing{};
    VoidCallback onTap{};
    EdgeInsets contentPadding = EdgeInsets::symmetric(16, 0);
  };
  explicit ListTile(Props p) : props(std::move(p)) {}
  Props props{};
  // leading, title, subtitle and trailing are separate optional views, listed here for the element
  // tree.
  Views childViews() const override;
  Size performLayout(Element& self, const BoxConstraints& c) const override;
  bool hitTestSelf(const Element&) const override { return true; }
  bool pointerHandler(Element& self, PointerHandler& h) const override;
};

// A list row with a title and a check box at its end; a tap on the row toggles it.
class CheckboxListTile : public StatelessView {
 public:
  struct Props {
    ViewPtr title{};
    bool value = false;
    std::function<void(bool)> onChanged{};
    std::optional<Color> activeColor{};
  };
  explicit CheckboxListTile(Props p) : props(std::move(p)) {}
  Props props{};
  // Built from other views rather than painted directly; value and onChanged are passed down to
  // the row and its check box.
  ViewPtr build(BuildContext& context) const override;
};

// Scroll position kept per element across rebuilds; offset is measured from the start of the
// content.
struct ScrollState : RenderState {
  float offset = 0;
  float contentExtent = 0;
  float viewportExtent = 0;
  // Content 1000 in a viewport of 400 gives 600; content 300 in a viewport of 400 gives 0 instead
  // of -100, so content shorter than the viewport cannot scroll.
  float maxOffset() const { return std::max(0.f, contentExtent - viewportExtent); }
};

class ScrollViewBase : public RenderView {
 public:
  Size performLayout(Element& self, const BoxConstraints& c) const override;
  // Returns true so the children are clipped to this view's bounds.
  bool clipsChildren() const override { return true; }
  bool hitTestSelf(const Element&) const override { return true; }
  bool pointerHandler(Element& self, PointerHandler& h) const override;
  // Moves the content by dy (positive scrolls towards the end); returns the distance moved.
  static float scrollBy(Element& self, float dy);

 protected:
  // Supplied by ListView and SingleChildScrollView; performLayout and pointerHandler in the base
  // read them.
  virtual bool shrinkWrap() const = 0;
  virtual bool scrollable() const = 0;
  virtual EdgeInsets contentPadding() const = 0;
};

// A vertical list of children; it scrolls by dragging (or the wheel) unless told not to.
class ListView : public ChildrenInProps<ListView, ScrollViewBase> {
 public:
  struct Props {
    Views children{};
    bool shrinkWrap = false;
    bool scrollable = true;  // false: never scrolls by itself
    EdgeInsets padding{};
  };
  explicit ListView(Props p) : props(std::move(p)) {}
  Props props{};

 protected:
  // Each hook reads the matching field of props.
  bool shrinkWrap() const override { return props.shrinkWrap; }
  bool scrollable() const override { return props.scrollable; }
  EdgeInsets contentPadding() const override { return props.padding; }
};

class SingleChildScrollView : public ChildrenInProps<SingleChildScrollView, ScrollViewBase> {
 public:
  struct Props {
    ViewPtr child{};
    EdgeInsets padding{};
  };
  explicit SingleChildScrollView(Props p) : props(std::move(p)) {}
  Props props{};

 protected:
  // Always shrink-wraps and always scrolls; only the padding can be set.
  bool shrinkWrap() const override { return true; }
  bool scrollable() const override { return true; }
  EdgeInsets contentPadding() const override { return props.padding; }
};

// Resolved text and icon defaults that layout reads from the ancestors.
TextStyle resolveTextStyle(Element& self, const TextStyle& own);

}  // namespace engine::ui
