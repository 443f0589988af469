#pragma once
#include <functional>
#include <thread>

namespace engine::shell {

// Turns SIGINT and SIGTERM into a call of onStop on a thread of its own, so an interrupted or
// terminated app ends the same clean way as a closed window. Must be created before any other
// thread starts (threads inherit the blocked signals). The thread sleeps in poll(); it ends
// with the object.
class StopSignals {
 public:
  explicit StopSignals(std::function<void()> onStop);
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  int signalFd_ = -1;
  int wakeFd_ = -1;
  std::thread thread_;
};

}  // namespace engine::shell
