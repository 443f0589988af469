#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <type_traits>

#include "engine/runtime/event_loop.h"
#include "engine/runtime/future.h"

namespace engine {

// Runs blocking work on a worker thread; the future completes on the calling (UI) thread.
template <class F, class R = std::invoke_result_t<F>>
Future<R> runInWorker(F work) {
  auto& loop = EventLoop::current();
  Promise<R> promise;
  auto future = promise.future();
  loop.startWorker([work = std::move(work), promise = std::move(promise), inbox = loop.inbox()]() mutable {
    std::function<void()> deliver;
    try {
      if constexpr (std::is_void_v<R>) {
        work();
        deliver = [promise]() mutable { promise.complete(); };
      } else {
        deliver = [promise, value = work()]() mutable { promise.complete(std::move(value)); };
      }
    } catch (...) {
      deliver = [promise, error = std::current_exception()]() mutable { promise.completeError(error); };
    }
    // The worker's own copy goes before the post, so the state is only ever released on the UI thread.
    promise = Promise<R>();
    inbox->post(std::move(deliver));
  });
  return future;
}

// One thread that runs its jobs in the order they were submitted (the database's statements).
class SerialWorker {
 public:
  SerialWorker();
  ~SerialWorker();
  SerialWorker(const SerialWorker&) = delete;
  SerialWorker& operator=(const SerialWorker&) = delete;
  void submit(std::function<void()> job);
  // The thread the jobs run on, for state that only they may touch (see ThreadChecker).
  std::thread::id threadId() const { return thread_.get_id(); }

 private:
  void loop();
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace engine
