/*
 * Runs one thread's work in rounds: other threads post closures into a locked Inbox, while the
 * loop's own thread queues microtasks, tasks and timers. runReady takes each kind in turn and
 * drains microtasks after every single item. Timers sit in a map keyed by due time and id, so the
 * earliest comes first and ties keep creation order. run() alternates rounds with a sleep on the
 * inbox until the next timer is due; advance() instead steps a fake clock from one due time to the
 * next.
 */
#include "engine/runtime/event_loop.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "engine/runtime/log.h"

namespace engine {

namespace {
// Each thread's newest live loop; constructors and destructors chain through previous_, so an
// inner loop's end restores the outer one.
thread_local EventLoop* currentLoop = nullptr;
// How a use of the loop from the wrong thread is reported.
constexpr const char* kLoopOwner = "its event loop's (the UI thread)";
constexpr const char* kLoopRemedy = "hand work back with post()";
}  // namespace

void Inbox::post(std::function<void()> fn) {
  std::function<void()> wakeup;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    items_.push_back(std::move(fn));
    // The wakeup is copied under the lock and called after it is released, so a wakeup that posts
    // again or replaces itself does not deadlock.
    wakeup = wakeup_;
  }
  cv_.notify_all();
  if (wakeup) wakeup();
}

void Inbox::setWakeup(std::function<void()> wakeup) {
  std::lock_guard lock(mutex_);
  wakeup_ = std::move(wakeup);
}

bool Inbox::take(std::deque<std::function<void()>>& out) {
  std::lock_guard lock(mutex_);
  if (items_.empty()) return false;
  // Hands over every pending item in one swap; whatever out held before ends up in the inbox, so
  // callers pass an empty deque.
  out.swap(items_);
  return true;
}

bool Inbox::waitFor(Duration maxWait) {
  std::unique_lock lock(mutex_);
  return cv_.wait_for(lock, maxWait, [&] { return !items_.empty() || closed_; });
}

void Inbox::close() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    // The dropped closures are destroyed when this function returns, outside the lock, so a
    // destructor that posts just finds the inbox closed.
    dropped.swap(items_);
    wakeup_ = nullptr;
  }
  cv_.notify_all();
}

EventLoop::EventLoop(std::shared_ptr<Clock> clock)
    : clock_(std::move(clock)),
      inbox_(std::make_shared<Inbox>()),
      workers_(std::make_unique<WorkerPool>()),
      previous_(currentLoop),
      thread_(kLoopOwner, kLoopRemedy) {
  currentLoop = this;
}

EventLoop::~EventLoop() {
  // Workers first: their completions are posted into the inbox, which is closed after them.
  workers_.reset();
  inbox_->close();
  // Frames that wait for something that will never happen now are destroyed, so their
  // locals are released. Destroying one frame never destroys another: awaiters hold no frame.
  auto frames = std::move(suspended_);
  suspended_.clear();
  for (void* address : frames) std::coroutine_handle<>::from_address(address).destroy();
  for (auto& [key, timer] : timers_) {
    timer->active = false;
    timer->loop = nullptr;
  }
  timers_.clear();
  microtasks_.clear();
  tasks_.clear();
  // Only a loop that is still current hands back to its predecessor; otherwise currentLoop is left
  // as it is.
  if (currentLoop == this) currentLoop = previous_;
}

EventLoop& EventLoop::current() {
  if (!currentLoop) throw std::logic_error("No event loop on this thread");
  return *currentLoop;
}

EventLoop* EventLoop::currentOrNull() { return currentLoop; }

FakeClock* EventLoop::fakeClock() { return clock_->isFake() ? static_cast<FakeClock*>(clock_.get()) : nullptr; }

void EventLoop::scheduleMicrotask(std::function<void()> fn) {
  checkThread("EventLoop::scheduleMicrotask");
  microtasks_.push_back(std::move(fn));
}

void EventLoop::postTask(std::function<void()> fn) {
  checkThread("EventLoop::postTask");
  tasks_.push_back(std::move(fn));
}

void EventLoop::guarded(const std::function<void()>& fn) {
  try {
    fn();
  } catch (...) {
    printUnhandled(std::current_exception());
  }
}

void EventLoop::drainMicrotasks() {
  checkThread("EventLoop::drainMicrotasks");
  while (!microtasks_.empty()) {
    auto fn = std::move(microtasks_.front());
    microtasks_.pop_front();
    guarded(fn);
  }
}

std::shared_ptr<EventLoop::TimerRecord> EventLoop::addTimer(Duration delay, std::function<void()> fn, bool periodic,
                                                            std::source_location where) {
  checkThread("A timer");
  // A negative delay is treated as zero, so a periodic timer's period is never negative either.
  if (delay < Duration(0)) delay = Duration(0);
  auto timer = std::make_shared<TimerRecord>();
  timer->id = nextTimerId_++;
  timer->due = clock_->now() + delay;
  timer->period = delay;
  timer->periodic = periodic;
  timer->callback = std::move(fn);
  timer->createdAt = std::string(where.file_name()) + ":" + std::to_string(where.line());
  timer->loop = this;
  // Ids only grow, so timers due at the same time fire in the order they were made.
  timers_.emplace(std::make_pair(timer->due, timer->id), timer);
  return timer;
}

void EventLoop::cancelTimer(const std::shared_ptr<TimerRecord>& timer) {
  checkThread("A timer");
  if (!timer || !timer->active) return;
  timer->active = false;
  // The key uses the record's current due time, which fireDueTimers updates before re-inserting a
  // periodic timer, so the erase finds it.
  timers_.erase(std::make_pair(timer->due, timer->id));
  timer->callback = nullptr;
}

std::vector<std::string> EventLoop::pendingTimers() const {
  std::vector<std::string> out;
  out.reserve(timers_.size());
  for (const auto& [key, timer] : timers_) out.push_back(timer->createdAt);
  return out;
}

std::optional<Duration> EventLoop::timeUntilNextTimer() const {
  if (timers_.empty()) return std::nullopt;
  // The map's first key is the earliest due time; an overdue timer gives zero rather than a
  // negative wait.
  auto wait = timers_.begin()->first.first - clock_->now();
  return wait < Duration(0) ? Duration(0) : wait;
}

bool EventLoop::fireDueTimers(Duration now) {
  bool ran = false;
  // Only timers due at the start of this round fire, so a zero-delay timer that a callback
  // adds runs in the next round, after the tasks queued meanwhile.
  std::vector<std::shared_ptr<TimerRecord>> due;
  for (auto it = timers_.begin(); it != timers_.end() && it->first.first <= now;) {
    due.push_back(it->second);
    it = timers_.erase(it);
  }
  for (auto& timer : due) {
    // A callback earlier in this batch may have cancelled this timer.
    if (!timer->active) continue;
    ran = true;
    ++timer->tick;
    auto callback = timer->callback;
    if (timer->periodic) {
      // A zero period steps by one microsecond, so the timer lands past the round's time and
      // runUntilIdle on a still fake clock can end.
      timer->due += timer->period > Duration(0) ? timer->period : Duration(1);
      // A timer that fell behind fires once, not once per missed period: with a 10 ms period, due
      // at 0 and now at 35 ms, the next due time is 35 ms, not 10.
      if (timer->due < now) timer->due = now;
      timers_.emplace(std::make_pair(timer->due, timer->id), timer);
    } else {
      timer->active = false;
      timer->callback = nullptr;
    }
    if (callback) guarded(callback);
    drainMicrotasks();
  }
  return ran;
}

bool EventLoop::runReady() {
  checkThread("EventLoop::runReady");
  bool ran = false;
  drainMicrotasks();
  std::deque<std::function<void()>> posted;
  if (inbox_->take(posted)) {
    // Each is released before the microtasks it caused: what it held (the completer of a future,
    // a large answer) is then gone when the awaiter resumes, which may take the value instead
    // of copying it.
    for (auto& fn : posted) {
      guarded(fn);
      fn = nullptr;
      drainMicrotasks();
    }
    ran = true;
  }
  // Tasks queued while these run wait for the next round.
  auto tasks = std::move(tasks_);
  tasks_.clear();
  for (auto& fn : tasks) {
    guarded(fn);
    fn = nullptr;
    drainMicrotasks();
    ran = true;
  }
  if (fireDueTimers(clock_->now())) ran = true;
  return ran;
}

void EventLoop::runUntilIdle() {
  while (runReady()) {
  }
}

void EventLoop::advance(Duration d) {
  auto* fake = fakeClock();
  if (!fake) throw std::logic_error("advance needs a fake clock");
  // Worked through: at 0 with timers due at 3 and 5 ms, advance(4 ms) sets the clock to 3 ms and
  // runs the first timer, then stops because 5 ms is past the 4 ms target, and finally sets the
  // clock to 4 ms.
  const Duration target = fake->now() + d;
  runUntilIdle();
  while (!timers_.empty() && timers_.begin()->first.first <= target) {
    fake->setNow(timers_.begin()->first.first);
    runUntilIdle();
  }
  fake->setNow(target);
  runUntilIdle();
}

bool EventLoop::waitForPost(Duration maxWait) { return inbox_->waitFor(maxWait); }

void EventLoop::run() {
  checkThread("EventLoop::run");
  quit_ = false;
  while (!quit_) {
    runUntilIdle();
    // A quit() from this round's work ends the loop without sleeping first.
    if (quit_) break;
    // With no timers pending the sleep is capped at one second; a post ends it sooner.
    auto wait = timeUntilNextTimer().value_or(Duration(std::chrono::seconds(1)));
    if (wait > Duration(0)) waitForPost(wait);
  }
}

void EventLoop::quit() { quit_ = true; }

void EventLoop::startWorker(std::function<void()> job) { workers_->submit(std::move(job)); }

void EventLoop::wrongThread(const char* what) { abortOnWrongThread(what, kLoopOwner, kLoopRemedy); }

std::string describeException(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

void printUnhandled(const std::exception_ptr& error) {
  print("Unhandled exception:");
  print(describeException(error));
}

}  // namespace engine
