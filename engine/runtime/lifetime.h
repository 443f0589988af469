#pragma once
#include <memory>

namespace engine {

class Lifetime;

// A callback's view of whether what it calls back into is still there. Cheap to copy; a
// default-made token is never alive. Used on the owner's thread only.
class LifetimeToken {
 public:
  LifetimeToken() = default;
  bool alive() const { return !tag_.expired(); }
  explicit operator bool() const { return alive(); }

 private:
  friend class Lifetime;
  explicit LifetimeToken(std::weak_ptr<const int> tag) : tag_(std::move(tag)) {}
  std::weak_ptr<const int> tag_;
};

// Held by an owner (a state, a view root) whose work finishes after it may have gone: the
// callbacks take token() and check it before touching the owner. The tokens end when the
// lifetime does, or earlier with end(); renew() ends the tokens handed out so far and starts
// a fresh span, for an owner that drops its old work and starts new (a new future to show).
class Lifetime {
 public:
  Lifetime() = default;
  Lifetime(const Lifetime&) = delete;
  Lifetime& operator=(const Lifetime&) = delete;

  LifetimeToken token() const { return LifetimeToken(tag_); }
  void end() { tag_.reset(); }
  void renew() { tag_ = std::make_shared<const int>(0); }
  bool ended() const { return !tag_; }

 private:
  std::shared_ptr<const int> tag_ = std::make_shared<const int>(0);
};

}  // namespace engine
