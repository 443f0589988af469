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

// One per engine, on the UI thread. Microtasks run until empty after every task and every timer.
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

  std::shared_ptr<TimerRecord> addTimer(Duration delay, std::function<void()> fn, bool periodic,
                                        std::source_location where);
  void cancelTimer(const std::shared_ptr<TimerRecord>& timer);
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

  // Blocking work on a thread of its own; joined when the loop ends.
  void startWorker(std::function<void()> job);

  // Coroutine frames suspended on this loop; frames that never resume are destroyed with the loop.
  void registerSuspended(std::coroutine_handle<> h) { suspended_.insert(h.address()); }
  void unregisterSuspended(std::coroutine_handle<> h) { suspended_.erase(h.address()); }

  // Runs fn, printing "Unhandled exception:" for anything it throws.
  static void guarded(const std::function<void()>& fn);

 private:
  bool fireDueTimers(Duration now);
  void reapWorkers(bool all);

  std::shared_ptr<Clock> clock_;
  std::shared_ptr<Inbox> inbox_;
  std::deque<std::function<void()>> microtasks_;
  std::deque<std::function<void()>> tasks_;
  std::map<std::pair<Duration, uint64_t>, std::shared_ptr<TimerRecord>> timers_;
  uint64_t nextTimerId_ = 1;
  bool quit_ = false;
  std::unordered_set<void*> suspended_;
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::vector<Worker> workers_;
  EventLoop* previous_ = nullptr;
};

void printUnhandled(const std::exception_ptr& error);
std::string describeException(const std::exception_ptr& error);

}  // namespace engine
