#pragma once
#include <condition_variable>
#include <coroutine>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <source_location>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "engine/runtime/clock.h"
#include "engine/runtime/thread_check.h"
#include "engine/runtime/worker_pool.h"

namespace engine {

class EventLoop;

// The thread-safe entry into a loop. Worker threads hold it by shared_ptr, so a
// completion that arrives after the loop is gone is dropped instead of touching freed memory.
class Inbox {
 public:
  void post(std::function<void()> fn);
  void setWakeup(std::function<void()> wakeup);

 private:
  friend class EventLoop;
  bool take(std::deque<std::function<void()>>& out);
  bool waitFor(Duration maxWait);
  void close();

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> items_;
  std::function<void()> wakeup_;
  bool closed_ = false;
};

template <class T>
class Future;
class Timer;

// One per engine, on the UI thread (the thread that makes it).
//
// What runs before what:
//  - Microtasks run first-in first-out, and the queue is drained to empty before anything
//    else runs: at the start of every round and after every single posted completion, task
//    and timer callback. A microtask queued by a microtask runs in the same drain.
//  - A future's continuations (a co_await that resumes, an onComplete callback) are
//    microtasks, queued when the future completes, or at once when it has already completed;
//    they never run inside complete(), and they run in the order they were attached.
//  - A stream's add, addError and close each queue one microtask, so its events arrive in
//    the order they were added, close after every value added before it. A value goes to
//    the listeners subscribed when its microtask runs.
//  - One round (runReady) runs, in this order: the completions post()ed before the round
//    began, in the order they were posted; then the tasks queued with postTask() before the
//    round began, in order; then the timers due at the round's start, by due time and, at
//    equal due times, in the order they were made. Anything queued during a round (a task,
//    a post, a zero-delay timer) waits for the next round.
//  - A periodic timer is queued again at its next due time before its callback runs.
//  - advance() (fake clock) sets the clock to each due time in turn and runs everything
//    ready there before moving on, so a timer never sees a later time than its own.
class EventLoop {
 public:
  explicit EventLoop(std::shared_ptr<Clock> clock = std::make_shared<RealClock>());
  ~EventLoop();
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  // The loop of the calling thread (the most recently created one still alive).
  static EventLoop& current();
  static EventLoop* currentOrNull();

  Clock& clock() { return *clock_; }
  FakeClock* fakeClock();

  void scheduleMicrotask(std::function<void()> fn);
  void postTask(std::function<void()> fn);
  // Safe from any thread.
  void post(std::function<void()> fn) { inbox_->post(std::move(fn)); }
  std::shared_ptr<Inbox> inbox() const { return inbox_; }

  // Where each timer that is still pending was created ("file:line").
  std::vector<std::string> pendingTimers() const;
  std::optional<Duration> timeUntilNextTimer() const;

  void drainMicrotasks();
  // Runs posted completions, tasks and due timers once; returns whether anything ran.
  bool runReady();
  // Runs everything that is ready now, without letting time pass.
  void runUntilIdle();
  // Fake clock only: moves time forward, firing each timer at its due time, in order.
  void advance(Duration d);
  // Blocks the calling thread until something is posted or maxWait passes.
  bool waitForPost(Duration maxWait);
  // Runs until quit(), sleeping until the next timer or post.
  void run();
  void quit();

  // Blocking work on the loop's bounded pool of worker threads. The jobs still queued when
  // the loop ends run to completion before the loop is gone; their completions are dropped.
  void startWorker(std::function<void()> job);

  // Aborts with a message naming `what` as used from the wrong thread.
  [[noreturn]] static void wrongThread(const char* what);

  // Runs fn, printing "Unhandled exception:" for anything it throws.
  static void guarded(const std::function<void()>& fn);

  // In debug builds, aborts with a message naming `what` when called from a thread other
  // than the one that made the loop: the loop, its futures, streams and timers belong to that
  // thread, and everything else reaches it through post(). Free in release builds.
  void checkThread(const char* what) const { thread_.check(what); }

 private:
  template <class T>
  friend class Future;
  friend class Timer;

  // A timer as the loop keeps it; Timer is the handle the rest of the code holds.
  struct TimerRecord {
    uint64_t id = 0;
    Duration due{0};
    Duration period{0};
    bool periodic = false;
    bool active = true;
    int64_t tick = 0;
    std::function<void()> callback;
    std::string createdAt;
    EventLoop* loop = nullptr;
  };
  std::shared_ptr<TimerRecord> addTimer(Duration delay, std::function<void()> fn, bool periodic,
                                        std::source_location where);
  void cancelTimer(const std::shared_ptr<TimerRecord>& timer);

  // Coroutine frames suspended on this loop; frames that never resume are destroyed with the loop.
  void registerSuspended(std::coroutine_handle<> h) { suspended_.insert(h.address()); }
  void unregisterSuspended(std::coroutine_handle<> h) { suspended_.erase(h.address()); }

  bool fireDueTimers(Duration now);

  std::shared_ptr<Clock> clock_;
  std::shared_ptr<Inbox> inbox_;
  std::deque<std::function<void()>> microtasks_;
  std::deque<std::function<void()>> tasks_;
  std::map<std::pair<Duration, uint64_t>, std::shared_ptr<TimerRecord>> timers_;
  uint64_t nextTimerId_ = 1;
  bool quit_ = false;
  std::unordered_set<void*> suspended_;
  std::unique_ptr<WorkerPool> workers_;
  EventLoop* previous_ = nullptr;
  ThreadChecker thread_;
};

void printUnhandled(const std::exception_ptr& error);
std::string describeException(const std::exception_ptr& error);

}  // namespace engine
