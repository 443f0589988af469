#pragma once
#include <memory>
#include <string>

namespace engine::ui {

class BuildContext;
class Element;
class State;

namespace detail {
struct GlobalKeyImpl;
// Keys are compared on every rebuild of every keyed child: each kind says what it is without a dynamic_cast.
struct KeyImpl {
  virtual ~KeyImpl() = default;
  virtual bool equals(const KeyImpl& other) const = 0;
  virtual std::string describe() const = 0;
  virtual size_t hash() const = 0;
  // The text of a value key; null for another kind.
  virtual const std::string* valueText() const { return nullptr; }
  virtual const GlobalKeyImpl* asGlobal() const { return nullptr; }
};
struct GlobalKeyImpl : KeyImpl {
  std::weak_ptr<Element> element{};
  bool equals(const KeyImpl& other) const override { return this == &other; }
  const GlobalKeyImpl* asGlobal() const override { return this; }
  std::string describe() const override;
  size_t hash() const override { return std::hash<const void*>()(this); }
};
}  // namespace detail

// Identifies a view among its siblings; an empty key matches by position only.
class Key {
 public:
  Key() = default;
  explicit operator bool() const { return static_cast<bool>(impl_); }
  bool operator==(const Key& o) const {
    if (!impl_ || !o.impl_) return !impl_ && !o.impl_;
    return impl_ == o.impl_ || impl_->equals(*o.impl_);
  }
  std::string describe() const { return impl_ ? impl_->describe() : std::string(); }
  size_t hash() const { return impl_ ? impl_->hash() : 0; }
  const detail::GlobalKeyImpl* global() const { return impl_ ? impl_->asGlobal() : nullptr; }

 protected:
  explicit Key(std::shared_ptr<const detail::KeyImpl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<const detail::KeyImpl> impl_{};
};

// A key made of a text; two value keys with the same text are equal.
class ValueKey : public Key {
 public:
  explicit ValueKey(std::string value);
};

// A key unique in the whole tree that reaches the element (and state) carrying it.
class GlobalKeyBase : public Key {
 public:
  GlobalKeyBase() : Key(std::make_shared<detail::GlobalKeyImpl>()) {}
  // The mounted element's context, or null.
  BuildContext* currentContext() const;
  State* currentStateBase() const;

 private:
  Element* currentElement() const;
};

template <class S = State>
class GlobalKey : public GlobalKeyBase {
 public:
  S* currentState() const { return dynamic_cast<S*>(currentStateBase()); }
};

}  // namespace engine::ui
