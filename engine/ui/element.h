#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <typeinfo>
#include <vector>

#include "engine/ui/geometry.h"
#include "engine/ui/key.h"

namespace engine::ui {

class Element;
class View;
class ViewRoot;
class PaintContext;
class State;
using ViewPtr = std::shared_ptr<const View>;
using Views = std::vector<ViewPtr>;

// What a view offers to a pointer in its area; the innermost view that takes a gesture gets it.
// A press of the pointer: how many clicks in a row it makes (2 for a double click) and whether Shift is held.
struct PointerPress {
  int clicks = 1;
  bool shift = false;
};

struct PointerHandler {
  // The press itself, before it turns into a tap or a drag; only the innermost view that takes it gets it.
  std::function<void(Offset local, const PointerPress&)> onPress{};
  std::function<void(Offset local)> onTap{};
  // Given where the drag began (local) and its first movement; true to take the drag.
  std::function<bool(Offset startLocal, Offset delta)> acceptsDrag{};
  std::function<void(Offset local)> onDragStart{};
  std::function<void(Offset delta, Offset local)> onDragUpdate{};
  std::function<void()> onDragEnd{};
  std::function<bool(float dy)> onScroll;  // the mouse wheel; true when used
};

// Per-element data that layout and input keep across rebuilds (scroll offsets, text lines).
struct RenderState {
  virtual ~RenderState() = default;
};

// An immutable description of part of the screen.
class View : public std::enable_shared_from_this<View> {
 public:
  Key key{};
  virtual ~View() = default;
  virtual std::shared_ptr<Element> createElement() const = 0;

  // Layout: the default passes the constraints to the single child and takes its size.
  virtual Size performLayout(Element& self, const BoxConstraints& c) const;
  virtual void paint(PaintContext&, Element&, Offset) const {}
  // Paint children clipped to this view's box.
  virtual bool clipsChildren() const { return false; }
  // A point in this box hits the view itself (not only its children).
  virtual bool hitTestSelf(const Element&) const { return false; }
  virtual bool pointerHandler(Element&, PointerHandler&) const { return false; }
  // The keyboard: whether Tab stops at this view (by default when it takes a tap; Space and Return then give
  // it the tap a pointer would), and where the search for further stops goes below it.
  virtual bool takesFocus(Element& self) const;
  enum class FocusChildren {
    all,   // every child, in paint order
    none,  // none: the view is one stop, or keeps the keyboard out of what it holds
    last,  // only the last child: a stack of routes, whose top one alone takes the keyboard
  };
  virtual FocusChildren focusChildren(const Element&) const { return FocusChildren::all; }
  // The order in which the children are searched, as indices into children(), when it is not the order they
  // are painted in (a screen's bar is painted over its body but read before it); empty for the paint order.
  virtual std::vector<size_t> focusChildOrder(const Element&) const { return {}; }
  // Short text for dumps and finders (a text's content, a field's text).
  virtual std::string describe(const Element&) const { return {}; }
  // A route that is hidden under an opaque one is neither painted nor found.
  virtual bool isOffstage(const Element&) const { return false; }
  // The share of a row's or column's free space this view takes; 0 for a view of its own size.
  virtual int flexFactor() const { return 0; }
  // An InheritedView: mounting asks this of every parent, which a dynamic_cast made costly.
  virtual bool isInherited() const { return false; }
  std::string typeName() const;
};

// What a build, and a handler that a build made, sees of its element: the lookups up the tree, the laid-out
// size and whether the element is still in the tree. Mounting, updating, rebuilding, layout and the children
// stay with the Element, which the engine alone drives.
// Every BuildContext is an Element; the calls forward to it without virtual dispatch, as the lookups run on
// every rebuild.
class BuildContext {
 public:
  BuildContext(const BuildContext&) = delete;
  BuildContext& operator=(const BuildContext&) = delete;

  bool mounted() const;
  // The size of the last layout; zero before the first.
  Size size() const;
  // A handle for work that outlives the build (a callback, an awaited result); it expires with the element.
  std::weak_ptr<BuildContext> weak();

  // The nearest enclosing view of exactly type V; registers no dependency.
  template <class V>
  const V* findAncestorViewOfExactType() const;
  template <class S>
  S* findAncestorStateOfType() const;
  // The nearest enclosing inherited view of type V; this element rebuilds when it changes.
  template <class V>
  const V* dependOnInheritedViewOfExactType();

 protected:
  ~BuildContext() = default;

 private:
  friend class Element;
  BuildContext() = default;
  Element& element();
  const Element& element() const;
};

// The element tree: one element per view in place.
class Element : public BuildContext, public std::enable_shared_from_this<Element> {
 public:
  explicit Element(ViewPtr view);
  virtual ~Element();
  Element(const Element&) = delete;
  Element& operator=(const Element&) = delete;

  const View& view() const { return *view_; }
  const ViewPtr& viewPtr() const { return view_; }
  Element* parent() const { return parent_; }
  const std::vector<std::shared_ptr<Element>>& children() const { return children_; }
  int depth() const { return depth_; }
  ViewRoot* root() const { return root_; }
  // A stable identity made of the element's place in the tree and its key.
  uint64_t identity() const { return identity_; }

  virtual State* stateBase() const { return nullptr; }

  // Lifecycle, driven by the parent.
  virtual void mount(Element* parent, ViewRoot* root, uint64_t slotIdentity);
  virtual void update(ViewPtr newView);
  virtual void unmount();
  void markNeedsBuild();
  void rebuild();
  bool dirty() const { return dirty_; }

  // Layout results, relative to the parent.
  Size size{};
  Offset offset{};
  Size layout(const BoxConstraints& c) {
    size = view_->performLayout(*this, c);
    return size;
  }
  Rect globalRect() const;
  Offset globalOffset() const;

  template <class R>
  R& renderState() {
    if (!renderState_) renderState_ = std::make_unique<R>();
    return static_cast<R&>(*renderState_);
  }

  void visitChildren(const std::function<void(Element&)>& fn) const {
    for (auto& c : children_) fn(*c);
  }

 protected:
  virtual void performRebuild() {}
  // Reconciles the children with new views by type, key and position.
  void updateChildren(std::span<const ViewPtr> newViews);
  std::shared_ptr<Element> updateChild(std::shared_ptr<Element> old, const ViewPtr& view, size_t slot);
  void addDependency(Element* inherited);
  void notifyDependents();

  ViewPtr view_{};
  Element* parent_ = nullptr;
  Element* nearestInherited_ = nullptr;  // the closest ancestor that is an inherited view's element
  ViewRoot* root_ = nullptr;
  std::vector<std::shared_ptr<Element>> children_{};
  int depth_ = 0;
  bool mounted_ = false;
  bool dirty_ = true;
  uint64_t identity_ = 0;
  std::unique_ptr<RenderState> renderState_{};
  std::vector<Element*> dependencies_{};
  std::set<Element*> dependents_{};

 private:
  friend class BuildContext;
  friend class ViewRoot;
};

inline Element& BuildContext::element() { return static_cast<Element&>(*this); }
inline const Element& BuildContext::element() const { return static_cast<const Element&>(*this); }
inline bool BuildContext::mounted() const { return element().mounted_; }
inline Size BuildContext::size() const { return element().size; }
inline std::weak_ptr<BuildContext> BuildContext::weak() { return element().weak_from_this(); }

template <class V>
const V* BuildContext::findAncestorViewOfExactType() const {
  for (Element* e = element().parent_; e; e = e->parent_)
    if (const auto& view = *e->view_; typeid(view) == typeid(V)) return static_cast<const V*>(e->view_.get());
  return nullptr;
}

template <class S>
S* BuildContext::findAncestorStateOfType() const {
  for (Element* e = element().parent_; e; e = e->parent_)
    if (auto* s = dynamic_cast<S*>(e->stateBase())) return s;
  return nullptr;
}

// Only the inherited ancestors are visited: layout looks these up for every text, and a walk over every
// ancestor with a type comparison each made that a large part of a rebuild.
template <class V>
const V* BuildContext::dependOnInheritedViewOfExactType() {
  Element& self = element();
  for (Element* e = self.nearestInherited_; e; e = e->nearestInherited_)
    if (const auto& view = *e->view_; typeid(view) == typeid(V)) {
      self.addDependency(e);
      return static_cast<const V*>(e->view_.get());
    }
  return nullptr;
}

namespace detail {
// The element behind a context, for the engine's own code (the tree, layout, the test harness).
inline Element& elementOf(BuildContext& context) { return static_cast<Element&>(context); }
inline const Element& elementOf(const BuildContext& context) { return static_cast<const Element&>(context); }
}  // namespace detail

// Views that lay out and paint; their children are given directly.
class RenderView : public View {
 public:
  virtual Views childViews() const { return {}; }
  // The children when the view holds them as they are, so a rebuild reads them without copying a list;
  // nothing when childViews makes them.
  virtual std::optional<std::span<const ViewPtr>> heldChildViews() const { return std::nullopt; }
  std::shared_ptr<Element> createElement() const override;
};

class RenderElement : public Element {
 public:
  using Element::Element;
  void mount(Element* parent, ViewRoot* root, uint64_t slotIdentity) override;
  void update(ViewPtr newView) override;

 protected:
  void performRebuild() override;
};

// Views made of other views.
class StatelessView : public View {
 public:
  virtual ViewPtr build(BuildContext& context) const = 0;
  std::shared_ptr<Element> createElement() const override;
};

class StatefulElement;

// The lasting part of a stateful view, kept while the same type and key stay in place.
class State {
 public:
  virtual ~State() = default;
  virtual void initState() {}
  virtual void didUpdateWidget(const View& /*oldView*/) {}
  virtual ViewPtr build(BuildContext& context) = 0;
  virtual void dispose() {}
  // Runs fn, then rebuilds this state's view on the event loop.
  void setState(const std::function<void()>& fn = nullptr);
  bool mounted() const { return element_ && element_->mounted(); }
  BuildContext& context() const { return *element_; }
  const View& viewBase() const { return *viewPtr_; }

 private:
  friend class StatefulElement;
  Element* element_ = nullptr;
  ViewPtr viewPtr_{};
};

class StatefulView : public View {
 public:
  virtual std::unique_ptr<State> createState() const = 0;
  std::shared_ptr<Element> createElement() const override;
};

// A State that knows its view's type.
template <class V>
class StateOf : public State {
 public:
  const V& widget() const { return static_cast<const V&>(viewBase()); }
};

class ComponentElement : public Element {
 public:
  using Element::Element;
  void mount(Element* parent, ViewRoot* root, uint64_t slotIdentity) override;
  void update(ViewPtr newView) override;
  Element* child() const { return children_.empty() ? nullptr : children_[0].get(); }

 protected:
  virtual ViewPtr build() = 0;
  void performRebuild() override;
};

class StatelessElement : public ComponentElement {
 public:
  using ComponentElement::ComponentElement;

 protected:
  ViewPtr build() override;
};

class StatefulElement : public ComponentElement {
 public:
  StatefulElement(ViewPtr view);
  State* stateBase() const override { return state_.get(); }
  void mount(Element* parent, ViewRoot* root, uint64_t slotIdentity) override;
  void update(ViewPtr newView) override;
  void unmount() override;

 protected:
  ViewPtr build() override;

 private:
  std::unique_ptr<State> state_{};
};

// A view whose data its descendants read with dependOnInheritedViewOfExactType.
class InheritedView : public View {
 public:
  ViewPtr child{};
  virtual bool updateShouldNotify(const InheritedView& old) const = 0;
  std::shared_ptr<Element> createElement() const override;
  bool isInherited() const final { return true; }
};

class InheritedElement : public ComponentElement {
 public:
  using ComponentElement::ComponentElement;
  void update(ViewPtr newView) override;

 protected:
  ViewPtr build() override;
};

// Views are built with make<V>({...}) from their props.
template <class V>
// NOLINTNEXTLINE(performance-unnecessary-value-param): moved below; in a template the check misses the move
std::shared_ptr<const V> make(typename V::Props props, Key key = {}) {
  auto v = std::make_shared<V>(std::move(props));
  v->key = std::move(key);
  return v;
}

// The empty view (a zero-size box).
ViewPtr empty();

// A single child held by a view, as a list of none or one.
inline std::span<const ViewPtr> heldChild(const ViewPtr& child) {
  return child ? std::span<const ViewPtr>(&child, 1) : std::span<const ViewPtr>();
}

// The child lookups of a view whose `props` hold its child (`child`, which may be empty) or its
// children (`children`); such a view derives from ChildrenInProps<itself> (or <itself, its base>).
template <class Self, class Base = RenderView>
class ChildrenInProps : public Base {
 public:
  using Base::Base;
  Views childViews() const override {
    const auto& p = static_cast<const Self&>(*this).props;
    if constexpr (requires { p.children; })
      return p.children;
    else
      return p.child ? Views{p.child} : Views{};
  }
  std::optional<std::span<const ViewPtr>> heldChildViews() const override {
    const auto& p = static_cast<const Self&>(*this).props;
    if constexpr (requires { p.children; })
      return std::span<const ViewPtr>(p.children);
    else
      return heldChild(p.child);
  }
};

}  // namespace engine::ui
