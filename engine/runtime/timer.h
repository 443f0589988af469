/*
 * Wraps a timer record of the current EventLoop in a value handle: run and periodic register with
 * addTimer, and cancel, isActive and tick work on the shared record. Copies of a Timer share one
 * record; a default Timer has none, so it is inactive, ticks 0 and ignores cancel.
 */
#pragma once
#include <functional>
#include <memory>
#include <source_location>

#include "engine/runtime/event_loop.h"

namespace engine {

// A one-shot or periodic timer on the current loop's clock.
class Timer {
 public:
  Timer() = default;

  static Timer run(Duration delay, std::function<void()> callback,
                   std::source_location where = std::source_location::current()) {
    Timer t;
    t.record_ = EventLoop::current().addTimer(delay, std::move(callback), false, where);
    return t;
  }

  // The callback receives the timer, so it can cancel itself.
  static Timer periodic(Duration period, std::function<void(Timer&)> callback,
                        std::source_location where = std::source_location::current()) {
    Timer t;
    auto& loop = EventLoop::current();
    t.record_ = loop.addTimer(period, nullptr, true, where);
    // Capturing a strong pointer here would make the record own itself through its own callback
    // and never be released.
    std::weak_ptr<EventLoop::TimerRecord> weak = t.record_;
    t.record_->callback = [weak, callback = std::move(callback)] {
      Timer self;
      self.record_ = weak.lock();
      if (self.record_) callback(self);
    };
    return t;
  }

  void cancel() {
    if (record_ && record_->loop) record_->loop->cancelTimer(record_);
  }
  bool isActive() const { return record_ && record_->active; }
  int64_t tick() const { return record_ ? record_->tick : 0; }

 private:
  std::shared_ptr<EventLoop::TimerRecord> record_;
};

}  // namespace engine
