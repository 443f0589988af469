#pragma once
#include <chrono>
#include <cstdint>
#include <mutex>

namespace engine {

using Duration = std::chrono::microseconds;
using WallTime = std::chrono::system_clock::time_point;

// Monotonic time for timers plus the wall time used for stamps. Tests use FakeClock
// and move time forward explicitly instead of sleeping.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual Duration now() const = 0;
  virtual WallTime wallNow() const = 0;
  virtual bool isFake() const { return false; }
};

class RealClock final : public Clock {
 public:
  Duration now() const override;
  WallTime wallNow() const override;
};

class FakeClock final : public Clock {
 public:
  explicit FakeClock(WallTime wallStart = WallTime(std::chrono::seconds(1781000000)));
  Duration now() const override;
  WallTime wallNow() const override;
  bool isFake() const override { return true; }
  void advance(Duration d);
  void setNow(Duration t);

 private:
  mutable std::mutex mutex_;
  Duration now_{0};
  WallTime wallStart_;
};

}  // namespace engine
