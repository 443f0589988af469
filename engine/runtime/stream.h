/*
 * A broadcast stream for one event loop. A StreamController and every Stream handle made from it
 * share one StreamCore: listen adds a Listener to the core, while add, addError and close schedule
 * microtasks on the core's loop that deliver to the listeners then present. Subscriptions end a
 * listener by clearing its flag and pruning the core; onListen runs when a listener joins an empty
 * list and onCancel when a cancel empties it. Each call checks that it runs on the loop the core
 * was made on. first() builds a one-shot future on top of listen.
 */
#pragma once
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "engine/runtime/event_loop.h"
#include "engine/runtime/future.h"

namespace engine {

template <class T>
class Stream;

namespace detail {

template <class T>
struct Listener {
  std::function<void(const T&)> onData;
  std::function<void(std::exception_ptr)> onError;
  std::function<void()> onDone;
  // Cleared by cancel or close; delivery skips a listener without it, so a cancel between add()
  // and its microtask still stops that value.
  bool active = true;
};

template <class T>
struct StreamCore {
  // The loop current when the core is made; later calls are checked against it.
  EventLoop* loop = &EventLoop::current();
  std::vector<std::shared_ptr<Listener<T>>> listeners;
  bool closed = false;
  std::function<void()> onListen;  // first listener arrives
  std::function<void()> onCancel;  // last listener leaves

  void removeInactive() {
    const bool had = !listeners.empty();
    std::erase_if(listeners, [](const auto& l) { return !l->active; });
    // onCancel runs only when this call empties a list that had listeners; pruning an already
    // empty list does not run it again.
    if (had && listeners.empty() && onCancel) onCancel();
  }
};

}  // namespace detail

// A handle on one listener; cancel() stops delivery. Dropping the handle does not cancel.
class StreamSubscription {
 public:
  StreamSubscription() = default;
  explicit StreamSubscription(std::function<void()> cancel)
      : cancel_(std::make_shared<std::function<void()>>(std::move(cancel))) {}
  // The function is moved out and cleared before it runs, so a second cancel, even from inside it
  // or through a copy of this handle, does nothing.
  void cancel() {
    if (cancel_ && *cancel_) {
      auto fn = std::move(*cancel_);
      *cancel_ = nullptr;
      fn();
    }
  }
  bool isActive() const { return cancel_ && *cancel_; }

 private:
  std::shared_ptr<std::function<void()>> cancel_;
};

template <class T>
class Stream {
 public:
  using Core = detail::StreamCore<T>;
  Stream() = default;
  explicit Stream(std::shared_ptr<Core> core) : core_(std::move(core)) {}

  // NOLINTBEGIN(performance-unnecessary-value-param): moved below; in a template the check misses the move
  StreamSubscription listen(std::function<void(const T&)> onData,
                            std::function<void(std::exception_ptr)> onError = nullptr,
                            std::function<void()> onDone = nullptr) const {
    // NOLINTEND(performance-unnecessary-value-param)
    auto core = core_;
    core->loop->checkThread("A stream");
    auto listener = std::make_shared<detail::Listener<T>>();
    listener->onData = std::move(onData);
    listener->onError = std::move(onError);
    listener->onDone = std::move(onDone);
    // Such a listener never joins the core, but its subscription can still stop the done report
    // before the microtask runs.
    if (core->closed) {
      // Listening to a closed stream only reports done.
      core->loop->scheduleMicrotask([listener] {
        if (listener->active && listener->onDone) listener->onDone();
      });
      return StreamSubscription([listener] { listener->active = false; });
    }
    // Tested before the push: onListen runs whenever the list was empty, also after every earlier
    // listener left.
    const bool first = core->listeners.empty();
    core->listeners.push_back(listener);
    if (first && core->onListen) core->onListen();
    // Held weakly so that a subscription does not keep the core alive; once the core is gone,
    // cancel only marks the listener.
    std::weak_ptr<Core> weak = core;
    return StreamSubscription([weak, listener] {
      listener->active = false;
      if (auto c = weak.lock()) c->removeInactive();
    });
  }

  // The next value (or failure) delivered after this call.
  Future<T> first() const {
    Promise<T> next;
    // Shared so that the handlers, made before listen returns, can cancel the subscription it
    // returns.
    auto sub = std::make_shared<StreamSubscription>();
    *sub = listen(
        [next, sub](const T& v) mutable {
          if (next.isCompleted()) return;
          sub->cancel();
          next.complete(v);
        },
        [next, sub](std::exception_ptr e) mutable {
          if (next.isCompleted()) return;
          sub->cancel();
          next.completeError(e);
        },
        [next]() mutable {
          // A stream that closes before any value completes the future with "No element".
          if (!next.isCompleted()) next.completeError(std::logic_error("No element"));
        });
    return next.future();
  }

  bool valid() const { return static_cast<bool>(core_); }
  // Two handles on the same stream share this.
  const void* identity() const { return core_.get(); }

 private:
  std::shared_ptr<Core> core_;
};

// A broadcast stream: values reach the listeners present when they are delivered, in a
// microtask after add(); a value added while nobody listens is lost.
template <class T>
class StreamController {
 public:
  using Core = detail::StreamCore<T>;
  static StreamController broadcast() { return StreamController(); }
  StreamController() : core_(std::make_shared<Core>()) {}
  explicit StreamController(std::shared_ptr<Core> core) : core_(std::move(core)) {}
  std::weak_ptr<Core> weakCore() const { return core_; }

  Stream<T> stream() const { return Stream<T>(core_); }
  bool isClosed() const { return core_->closed; }
  bool hasListener() const {
    for (auto& l : core_->listeners)
      if (l->active) return true;
    return false;
  }
  // NOLINTBEGIN(performance-unnecessary-value-param): moved; in a template the check misses the move
  void setOnListen(std::function<void()> fn) { core_->onListen = std::move(fn); }
  void setOnCancel(std::function<void()> fn) { core_->onCancel = std::move(fn); }
  // NOLINTEND(performance-unnecessary-value-param)

  void add(T value) const {
    core_->loop->checkThread("A stream");
    if (core_->closed) throw std::logic_error("Bad state: Cannot add new events after calling close");
    // With no active listener the value is dropped at once, even if one listens before the
    // microtask would have run.
    if (!hasListener()) return;
    auto core = core_;
    core->loop->scheduleMicrotask([core, value = std::move(value)] {
      // Iterates a copy, so listening or cancelling from inside a handler leaves the loop intact;
      // a listener added meanwhile misses this value.
      auto listeners = core->listeners;
      for (auto& l : listeners)
        if (l->active && l->onData) EventLoop::guarded([&] { l->onData(value); });
    });
  }

  void addError(std::exception_ptr error) const {
    core_->loop->checkThread("A stream");
    if (core_->closed) throw std::logic_error("Bad state: Cannot add new events after calling close");
    if (!hasListener()) return;
    auto core = core_;
    core->loop->scheduleMicrotask([core, error] {
      auto listeners = core->listeners;
      for (auto& l : listeners) {
        if (!l->active) continue;
        // A listener without an error handler sends the error to printUnhandled.
        if (l->onError)
          EventLoop::guarded([&] { l->onError(error); });
        else
          printUnhandled(error);
      }
    });
  }

  // Ends every listener with its done handler, after the values already added.
  void close() const {
    core_->loop->checkThread("A stream");
    if (core_->closed) return;
    core_->closed = true;
    auto core = core_;
    core->loop->scheduleMicrotask([core] {
      // Listeners are marked inactive before their done handler runs, so a cancel from inside it
      // finds an empty list and onCancel is not called.
      auto listeners = std::move(core->listeners);
      core->listeners.clear();
      for (auto& l : listeners) {
        if (!l->active) continue;
        l->active = false;
        if (l->onDone) EventLoop::guarded(l->onDone);
      }
    });
  }

 private:
  std::shared_ptr<Core> core_;
};

}  // namespace engine
