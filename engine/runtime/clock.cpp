/*
 * Real clocks read the steady and system clocks; the fake one keeps a locked microsecond count,
 * and its wall time is its fixed start plus that count.
 */
#include "engine/runtime/clock.h"

namespace engine {

Duration RealClock::now() const {
  return std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now().time_since_epoch());
}

WallTime RealClock::wallNow() const { return std::chrono::system_clock::now(); }

FakeClock::FakeClock(WallTime wallStart) : wallStart_(wallStart) {}

Duration FakeClock::now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

WallTime FakeClock::wallNow() const {
  std::lock_guard lock(mutex_);
  return wallStart_ + std::chrono::duration_cast<WallTime::duration>(now_);
}

void FakeClock::advance(Duration d) {
  std::lock_guard lock(mutex_);
  now_ += d;
}

void FakeClock::setNow(Duration t) {
  std::lock_guard lock(mutex_);
  // Never moves back: a target at or before the current time is ignored.
  if (t > now_) now_ = t;
}

}  // namespace engine
