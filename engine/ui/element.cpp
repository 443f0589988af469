/*
 * Turns immutable views into a tree of mounted elements and keeps those elements across rebuilds.
 * A parent reconciles its children through updateChild. updateChild reuses an element whose view
 * has the same type and key, and otherwise unmounts the old element and mounts a new one.
 * updateChildren applies this to a whole list: it keeps the unchanged prefix in place, then
 * matches the rest by key or by position. Render elements take their children straight from their
 * view, and component elements take one child from build(); both rebuild when mounted and on every
 * update. Inherited elements keep a set of dependents, and when updateShouldNotify accepts a
 * change they mark those dependents for a rebuild.
 */
#include "engine/ui/element.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <typeindex>
#include <unordered_map>

#include "engine/ui/view_root.h"

namespace engine::ui {

namespace {
// Folds b into a, then scrambles the bits with shift-xor-multiply rounds so that inputs close to
// each other give unrelated results.
uint64_t mix(uint64_t a, uint64_t b) {
  uint64_t z = a ^ (b + 0x9E3779B97F4A7C15ull + (a << 6) + (a >> 2));
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

uint64_t slotIdentityFor(const View& v, size_t slot) {
  uint64_t type = std::type_index(typeid(v)).hash_code();
  // Bit 63 is set on a key's hash, so a keyed child and a positional one rarely share an identity.
  // For example, slot 3 mixes 3, while a key hashing to 3 mixes 3 with the top bit set.
  return v.key ? mix(type, v.key.hash() | 1ull << 63) : mix(type, slot);
}

class EmptyView final : public RenderView {
 public:
  Size performLayout(Element&, const BoxConstraints& c) const override { return c.smallest(); }
};
}  // namespace

ViewPtr empty() {
  // One shared instance, so every null view resolves to the same pointer and the pointer
  // comparisons during reconciliation see no change between rebuilds.
  static const ViewPtr shared = std::make_shared<EmptyView>();
  return shared;
}

bool View::takesFocus(Element& self) const {
  // Asks the view to fill a blank handler; focus is taken only when the view accepts the pointer
  // and sets onTap.
  PointerHandler h{};
  return pointerHandler(self, h) && h.onTap;
}

std::string detail::GlobalKeyImpl::describe() const { return "[GlobalKey]"; }

ValueKey::ValueKey(std::string value) {
  struct Impl : detail::KeyImpl {
    std::string value{};
    bool equals(const KeyImpl& o) const override {
      // Any key that exposes text compares by that text; a key with no text never equals a
      // ValueKey.
      const std::string* other = o.valueText();
      return other && *other == value;
    }
    const std::string* valueText() const override { return &value; }
    std::string describe() const override { return "[<'" + value + "'>]"; }
    size_t hash() const override { return std::hash<std::string>()(value); }
  };
  auto impl = std::make_shared<Impl>();
  impl->value = std::move(value);
  impl_ = std::move(impl);
}

Element* GlobalKeyBase::currentElement() const {
  auto* g = global();
  if (!g) return nullptr;
  auto e = g->element.lock();
  // The weak pointer does not keep the element alive; an expired or unmounted element yields null.
  return e && e->mounted() ? e.get() : nullptr;
}

BuildContext* GlobalKeyBase::currentContext() const { return currentElement(); }

State* GlobalKeyBase::currentStateBase() const {
  Element* e = currentElement();
  return e ? e->stateBase() : nullptr;
}

std::string View::typeName() const {
  int status = 0;
  const char* raw = typeid(*this).name();
  char* demangled = abi::__cxa_demangle(raw, nullptr, nullptr, &status);
  // Falls back to the mangled name when demangling fails.
  std::string name = status == 0 && demangled ? demangled : raw;
  std::free(demangled);
  // Drop namespaces, keep template arguments readable.
  std::string out{};
  std::string word{};
  // Traced: "engine::ui::Foo<engine::ui::Bar, int>" gives "Foo<Bar, int>". Each ':' discards the
  // word so far, and the separators flush the word and are kept.
  for (char ch : name) {
    if (ch == ':') {
      word.clear();
      continue;
    }
    if (ch == '<' || ch == '>' || ch == ',' || ch == ' ') {
      out += word;
      out += ch;
      word.clear();
      continue;
    }
    word += ch;
  }
  return out + word;
}

Size View::performLayout(Element& self, const BoxConstraints& c) const {
  // Extra children are ignored; the first is placed at this element's origin.
  if (self.children().empty()) return c.smallest();
  Element& child = *self.children()[0];
  child.offset = {};
  return child.layout(c);
}

Element::Element(ViewPtr view) : view_(std::move(view)) {}
Element::~Element() = default;

void Element::mount(Element* parent, ViewRoot* root, uint64_t slotIdentity) {
  parent_ = parent;
  // Links only the inherited ancestors, so dependency lookups skip every other element. Children
  // of an inherited element point at that element.
  nearestInherited_ = parent ? (parent->view_->isInherited() ? parent : parent->nearestInherited_) : nullptr;
  root_ = root;
  depth_ = parent ? parent->depth_ + 1 : 0;
  // The identity chains every ancestor's identity, so the same view in another place gets a
  // different one.
  identity_ = mix(parent ? parent->identity_ : 0x5EED, slotIdentity);
  mounted_ = true;
  // weak_from_this only works because createElement always makes elements with make_shared.
  if (auto* g = view_->key.global()) const_cast<detail::GlobalKeyImpl*>(g)->element = weak_from_this();
}

void Element::update(ViewPtr newView) { view_ = std::move(newView); }

void Element::unmount() {
  // Children unmount first, so the tree is torn down from the leaves up.
  for (auto& c : children_) c->unmount();
  // Links are cut in both directions so that no element keeps a pointer to this one.
  for (Element* d : dependencies_) d->dependents_.erase(this);
  dependencies_.clear();
  for (Element* d : dependents_) std::erase(d->dependencies_, this);
  dependents_.clear();
  if (auto* g = view_->key.global()) {
    auto* impl = const_cast<detail::GlobalKeyImpl*>(g);
    // Cleared only if the key still points here. A reused key may already name a new element,
    // because updateChildren mounts new children before it unmounts leftovers.
    if (impl->element.lock().get() == this) impl->element.reset();
  }
  mounted_ = false;
  if (root_) root_->elementUnmounted(this);
}

void Element::markNeedsBuild() {
  // An unmounted element is never scheduled.
  if (!mounted_) return;
  dirty_ = true;
  if (root_) root_->scheduleBuild(this);
}

void Element::rebuild() {
  if (!mounted_ || !dirty_) return;
  dirty_ = false;
  performRebuild();
  if (root_) root_->scheduleLayout();
}

Offset Element::globalOffset() const {
  Offset o{};
  // Sums the offsets up to and including the root's own offset.
  for (const Element* e = this; e; e = e->parent_) o = o + e->offset;
  return o;
}

Rect Element::globalRect() const { return Rect::fromOffsetSize(globalOffset(), size); }

void Element::addDependency(Element* inherited) {
  // The own list is short (a few inherited views) and searched; the inherited element's set may hold every text
  // of the screen.
  if (std::find(dependencies_.begin(), dependencies_.end(), inherited) != dependencies_.end()) return;
  dependencies_.push_back(inherited);
  inherited->dependents_.insert(this);
}

void Element::notifyDependents() {
  for (Element* d : dependents_) d->markNeedsBuild();
}

std::shared_ptr<Element> Element::updateChild(std::shared_ptr<Element> old, const ViewPtr& view, size_t slot) {
  if (old && typeid(*old->view_) == typeid(*view) && old->view_->key == view->key) {
    // The same view pointer means nothing changed, so the subtree is left untouched.
    if (old->view_ != view) old->update(view);
    return old;
  }
  // The old element unmounts before the new one mounts.
  if (old) old->unmount();
  auto fresh = view->createElement();
  fresh->mount(this, root_, slotIdentityFor(*view, slot));
  return fresh;
}

void Element::updateChildren(std::span<const ViewPtr> newViews) {
  // The usual rebuild gives the same types and keys in the same places: those are updated where they are,
  // and only what follows the first difference is matched by key.
  size_t same = 0;
  for (const size_t n = std::min(children_.size(), newViews.size()); same < n; ++same) {
    // A null view stands for the empty view.
    const ViewPtr& v = newViews[same] ? newViews[same] : empty();
    Element& was = *children_[same];
    if (!(was.view_->key == v->key) || typeid(*was.view_) != typeid(*v)) break;
    if (was.view_ != v) was.update(v);
  }
  // The prefix covered both lists, so nothing was added, removed or moved.
  if (same == children_.size() && same == newViews.size()) return;

  std::vector<std::shared_ptr<Element>> old = std::move(children_);
  children_.clear();
  children_.reserve(newViews.size());
  children_.insert(children_.end(), old.begin(), old.begin() + static_cast<std::ptrdiff_t>(same));
  std::vector<bool> taken(old.size(), false);
  std::fill_n(taken.begin(), same, true);
  // Maps each keyed leftover's key hash to its old index; unkeyed ones are matched only by
  // position.
  std::unordered_multimap<size_t, size_t> keyed{};
  for (size_t i = same; i < old.size(); ++i)
    if (old[i]->view_->key) keyed.emplace(old[i]->view_->key.hash(), i);

  for (size_t i = same; i < newViews.size(); ++i) {
    const ViewPtr& v = newViews[i] ? newViews[i] : empty();
    std::shared_ptr<Element> match{};
    if (v->key) {
      auto [lo, hi] = keyed.equal_range(v->key.hash());
      for (auto it = lo; it != hi; ++it) {
        size_t j = it->second;
        // Full key equality and type guard against hash collisions and keys already taken.
        // Example: keys [a,b,c] become [a,c]: a stays in the prefix, c finds old index 2, and b is
        // unmounted below.
        if (!taken[j] && old[j]->view_->key == v->key && typeid(*old[j]->view_) == typeid(*v)) {
          taken[j] = true;
          match = old[j];
          break;
        }
      }
    } else if (i < old.size() && !taken[i] && !old[i]->view_->key && typeid(*old[i]->view_) == typeid(*v)) {
      taken[i] = true;
      match = old[i];
    }
    // A null match makes updateChild create a new element, which takes its identity from the new
    // index i.
    children_.push_back(updateChild(std::move(match), v, i));
  }
  // Leftovers unmount only after every new child is mounted.
  for (size_t j = 0; j < old.size(); ++j)
    if (!taken[j]) old[j]->unmount();
}

std::shared_ptr<Element> RenderView::createElement() const {
  return std::make_shared<RenderElement>(shared_from_this());
}

void RenderElement::mount(Element* parent, ViewRoot* root, uint64_t slotIdentity) {
  Element::mount(parent, root, slotIdentity);
  rebuild();
}

void RenderElement::update(ViewPtr newView) {
  Element::update(std::move(newView));
  // Forces the rebuild even if the element was not marked dirty.
  dirty_ = true;
  rebuild();
}

void RenderElement::performRebuild() {
  const auto& view = static_cast<const RenderView&>(*view_);
  // The held span avoids copying the child list.
  if (auto held = view.heldChildViews())
    updateChildren(*held);
  else
    updateChildren(view.childViews());
}

std::shared_ptr<Element> StatelessView::createElement() const {
  return std::make_shared<StatelessElement>(shared_from_this());
}
std::shared_ptr<Element> StatefulView::createElement() const {
  return std::make_shared<StatefulElement>(shared_from_this());
}
std::shared_ptr<Element> InheritedView::createElement() const {
  return std::make_shared<InheritedElement>(shared_from_this());
}

void ComponentElement::mount(Element* parent, ViewRoot* root, uint64_t slotIdentity) {
  Element::mount(parent, root, slotIdentity);
  rebuild();
}

void ComponentElement::update(ViewPtr newView) {
  Element::update(std::move(newView));
  dirty_ = true;
  rebuild();
}

void ComponentElement::performRebuild() {
  ViewPtr next = build();
  // A null build still leaves exactly one child.
  if (!next) next = empty();
  auto old = children_.empty() ? nullptr : children_[0];
  auto fresh = updateChild(old, next, 0);
  children_.assign(1, fresh);
}

ViewPtr StatelessElement::build() { return static_cast<const StatelessView&>(*view_).build(*this); }

StatefulElement::StatefulElement(ViewPtr view) : ComponentElement(std::move(view)) {
  state_ = static_cast<const StatefulView&>(*view_).createState();
}

void StatefulElement::mount(Element* parent, ViewRoot* root, uint64_t slotIdentity) {
  // NOLINTNEXTLINE(bugprone-parent-virtual-call): ComponentElement's would build before initState
  Element::mount(parent, root, slotIdentity);
  // The state gets its element and view before initState, so initState can read context() and
  // widget(); the build follows it.
  state_->element_ = this;
  state_->viewPtr_ = view_;
  state_->initState();
  rebuild();
}

void StatefulElement::update(ViewPtr newView) {
  ViewPtr old = view_;
  // NOLINTNEXTLINE(bugprone-parent-virtual-call): ComponentElement's would build before didUpdateWidget
  Element::update(std::move(newView));
  state_->viewPtr_ = view_;
  // viewPtr_ already holds the new view when didUpdateWidget receives the old one.
  state_->didUpdateWidget(*old);
  dirty_ = true;
  rebuild();
}

void StatefulElement::unmount() {
  ComponentElement::unmount();
  // dispose runs after the whole subtree has unmounted.
  state_->dispose();
}

ViewPtr StatefulElement::build() { return state_->build(*this); }

void State::setState(const std::function<void()>& fn) {
  // fn runs even when unmounted; only a mounted element is marked.
  if (fn) fn();
  if (element_ && element_->mounted()) element_->markNeedsBuild();
}

ViewPtr InheritedElement::build() { return static_cast<const InheritedView&>(*view_).child; }

void InheritedElement::update(ViewPtr newView) {
  ViewPtr old = view_;
  ComponentElement::update(std::move(newView));
  // Dependents are marked after this element's own rebuild, by comparing the new view with the old
  // one.
  if (static_cast<const InheritedView&>(*view_).updateShouldNotify(static_cast<const InheritedView&>(*old)))
    notifyDependents();
}

}  // namespace engine::ui
