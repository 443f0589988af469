#pragma once
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "engine/runtime/event_loop.h"
#include "engine/runtime/timer.h"

namespace engine {

template <class T>
class Future;
template <class T>
class Promise;

namespace detail {

struct Unit {};
template <class T>
using Stored = std::conditional_t<std::is_void_v<T>, Unit, T>;

template <class T>
struct FutureState : std::enable_shared_from_this<FutureState<T>> {
  using Value = Stored<T>;
  EventLoop* loop = EventLoop::currentOrNull();
  std::optional<Value> value;
  std::exception_ptr error;
  bool done = false;
  bool errorHandled = false;
  std::vector<std::function<void()>> callbacks;

  ~FutureState() {
    // A failure that nobody awaited and nobody handled would vanish silently otherwise.
    if (error && !errorHandled) printUnhandled(error);
  }

  // Each scheduled callback keeps the state alive until it has run, so callbacks may hold the
  // state weakly: a state that never completes is then not kept alive by its own callbacks.
  void finish() {
    done = true;
    auto pending = std::move(callbacks);
    callbacks.clear();
    for (auto& cb : pending) schedule(keepingAlive(std::move(cb)));
  }
  std::function<void()> keepingAlive(std::function<void()> cb) {
    return [self = this->shared_from_this(), cb = std::move(cb)] { cb(); };
  }
  void complete(Value v) {
    checkThread();
    if (done) throw std::logic_error("Future already completed");
    value.emplace(std::move(v));
    finish();
  }
  void fail(std::exception_ptr e) {
    checkThread();
    if (done) throw std::logic_error("Future already completed");
    error = std::move(e);
    finish();
  }
#ifdef NDEBUG
  void checkThread() const {}
#else
  // The loop's thread, kept here so the check never touches a loop that has gone.
  std::thread::id thread = loop ? std::this_thread::get_id() : std::thread::id();
  void checkThread() const {
    if (thread != std::thread::id() && thread != std::this_thread::get_id()) EventLoop::wrongThread("A future");
  }
#endif
  void schedule(std::function<void()> cb) {
    EventLoop* target = loop ? loop : EventLoop::currentOrNull();
    if (!target) throw std::logic_error("No event loop to complete a future on");
    target->scheduleMicrotask(std::move(cb));
  }
  // Callbacks always run in a microtask, never inside the completing call.
  void onComplete(std::function<void()> cb) {
    checkThread();
    if (done)
      schedule(keepingAlive(std::move(cb)));
    else
      callbacks.push_back(std::move(cb));
  }
};

template <class T>
struct PromiseBase {
  std::shared_ptr<FutureState<T>> state = std::make_shared<FutureState<T>>();
  void return_value(T v) { state->complete(std::move(v)); }
};
template <>
struct PromiseBase<void> {
  std::shared_ptr<FutureState<void>> state = std::make_shared<FutureState<void>>();
  void return_void() { state->complete(Unit{}); }
};

}  // namespace detail

// The result of an asynchronous operation. As a coroutine it starts eagerly and runs until
// its first co_await; awaiting always resumes through the microtask queue. A future that is
// neither awaited nor handed to unawaited() is a compile error, not a silent race.
template <class T>
class [[nodiscard]] Future {
 public:
  using State = detail::FutureState<T>;
  using value_type = T;

  struct promise_type : detail::PromiseBase<T> {
    Future get_return_object() { return Future(this->state); }
    std::suspend_never initial_suspend() noexcept { return {}; }
    std::suspend_never final_suspend() noexcept { return {}; }
    void unhandled_exception() { this->state->fail(std::current_exception()); }
  };

  Future() = default;

  static Future value(detail::Stored<T> v = {}) requires(!std::is_void_v<T>) {
    auto s = std::make_shared<State>();
    s->complete(std::move(v));
    return Future(s);
  }
  static Future value() requires std::is_void_v<T> {
    auto s = std::make_shared<State>();
    s->complete(detail::Unit{});
    return Future(s);
  }
  static Future error(std::exception_ptr e) {
    auto s = std::make_shared<State>();
    s->fail(std::move(e));
    return Future(s);
  }
  template <class E>
  static Future error(E e) {
    return error(std::make_exception_ptr(std::move(e)));
  }

  bool valid() const { return static_cast<bool>(state_); }
  bool isCompleted() const { return state_ && state_->done; }
  bool hasError() const { return state_ && state_->done && state_->error; }
  bool hasValue() const { return state_ && state_->done && !state_->error; }

  // For tests and glue code: the value of a completed future (rethrows its failure).
  decltype(auto) get() const {
    if (!isCompleted()) throw std::logic_error("Future not completed");
    if (state_->error) {
      state_->errorHandled = true;
      std::rethrow_exception(state_->error);
    }
    if constexpr (std::is_void_v<T>)
      return;
    else
      // NOLINTNEXTLINE(bugprone-unchecked-optional-access): completed without a failure: the value is there
      return static_cast<const T&>(*state_->value);
  }
  std::exception_ptr errorPtr() const {
    if (state_ && state_->error) state_->errorHandled = true;
    return state_ ? state_->error : nullptr;
  }
  // The failure's text, or "" when there is none.
  std::string errorText() const {
    auto e = errorPtr();
    return e ? describeException(e) : std::string();
  }

  // Called in a microtask once the future completes; the callback counts as handling a failure.
  void onComplete(std::function<void(const Future&)> cb) const {
    std::weak_ptr<State> weak = state_;
    state_->onComplete([weak, cb = std::move(cb)] {
      auto s = weak.lock();  // alive: the completed state is held while its callbacks run
      if (!s) return;
      if (s->error) s->errorHandled = true;
      cb(Future(s));
    });
  }

  struct Awaiter {
    std::shared_ptr<State> state;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) {
      EventLoop* loop = state->loop ? state->loop : &EventLoop::current();
      loop->registerSuspended(h);
      state->onComplete([loop, h] {
        loop->unregisterSuspended(h);
        h.resume();
      });
    }
    T await_resume() {
      if (state->error) {
        state->errorHandled = true;
        std::rethrow_exception(state->error);
      }
      if constexpr (!std::is_void_v<T>) {
        // The last holder may take the value; otherwise every awaiter gets its own copy. This
        // always runs inside the scheduled callback that resumes it, and that callback holds the
        // state too: two holders are this awaiter and its own wake-up, nobody else.
        // NOLINTBEGIN(bugprone-unchecked-optional-access): resumed without a failure: the value is there
        if (state.use_count() <= 2) return std::move(*state->value);
        return *state->value;
        // NOLINTEND(bugprone-unchecked-optional-access)
      }
    }
  };
  Awaiter operator co_await() const& { return Awaiter{state_}; }
  Awaiter operator co_await() && { return Awaiter{std::move(state_)}; }

  // Two handles on the same operation share this.
  const void* identity() const { return state_.get(); }

 private:
  friend class Promise<T>;
  explicit Future(std::shared_ptr<State> state) : state_(std::move(state)) {}

  std::shared_ptr<State> state_;
};

// The completer of a Future: hand out future(), complete it later (on the UI thread).
template <class T>
class Promise {
 public:
  using State = detail::FutureState<T>;
  Promise() : state_(std::make_shared<State>()) {}

  Future<T> future() const { return Future<T>(state_); }
  bool isCompleted() const { return state_->done; }

  void complete(detail::Stored<T> v) requires(!std::is_void_v<T>) { state_->complete(std::move(v)); }
  void complete() requires std::is_void_v<T> { state_->complete(detail::Unit{}); }
  void completeError(std::exception_ptr e) { state_->fail(std::move(e)); }
  template <class E>
  void completeError(E e) {
    completeError(std::make_exception_ptr(std::move(e)));
  }

 private:
  std::shared_ptr<State> state_;
};

// Starts nothing: marks a future whose outcome nobody waits for. A failure is printed as
// "Unhandled exception:" and its text, and the app goes on.
template <class T>
void unawaited(const Future<T>& future) {
  if (!future.valid()) return;
  future.onComplete([](const Future<T>& done) {
    if (done.hasError()) printUnhandled(done.errorPtr());
  });
}

class TimeoutException : public std::runtime_error {
 public:
  explicit TimeoutException(Duration d);
  static std::string describe(Duration d);
};

// Ends the wait with a TimeoutException after `limit` on the loop's clock. The work itself
// goes on; its later outcome is ignored.
template <class T>
Future<T> withTimeout(Future<T> work, Duration limit, std::source_location where = std::source_location::current()) {
  Promise<T> result;
  auto timer = Timer::run(
      limit,
      [result, limit]() mutable {
        if (!result.isCompleted()) result.completeError(TimeoutException(limit));
      },
      where);
  work.onComplete([result, timer](const Future<T>& done) mutable {
    timer.cancel();
    if (result.isCompleted()) return;
    if (done.hasError())
      result.completeError(done.errorPtr());
    else if constexpr (std::is_void_v<T>)
      result.complete();
    else
      result.complete(done.get());
  });
  return result.future();
}

// Completes after `d` on the loop's clock.
Future<void> delay(Duration d, std::source_location where = std::source_location::current());

// Waits for every future (they already run); fails with the first failure in list order.
template <class T>
Future<std::vector<T>> waitAll(std::vector<Future<T>> futures) {
  std::vector<T> out;
  out.reserve(futures.size());
  std::exception_ptr first;
  for (auto& f : futures) {
    try {
      out.push_back(co_await f);
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  }
  if (first) std::rethrow_exception(first);
  co_return out;
}
Future<void> waitAll(std::vector<Future<void>> futures);

}  // namespace engine
