#pragma once
#include "engine/runtime/lifetime.h"

namespace app {

// The base of the service container and of every service.
class Bloc {
 public:
  Bloc() = default;
  Bloc(const Bloc&) = delete;
  Bloc& operator=(const Bloc&) = delete;
  virtual ~Bloc() = default;
  virtual void dispose() = 0;

  // Whether the service is still there: work that waits (a coroutine across a co_await) takes
  // this before its first wait and checks it after each one, and ends without a word once the
  // service has been destroyed. A service outlives nothing of its container, so the container's
  // token covers every service it holds. Disposing does not end it: work after a dispose still
  // finishes (a transfer cancelled at shutdown records its outcome).
  engine::LifetimeToken lifetime() const { return lifetime_.token(); }

 private:
  engine::Lifetime lifetime_;
};

}  // namespace app
