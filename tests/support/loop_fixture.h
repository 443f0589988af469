#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

#include "engine/channels/binary_messenger.h"
#include "engine/runtime/event_loop.h"
#include "tests/support/hang_limit.h"

namespace testing_support {

// A UI loop on a fake clock for each test, and the messenger its channels and plugins use (it
// outlives everything a test builds on it).
class LoopTest : public ::testing::Test {
 protected:
  engine::BinaryMessenger messenger;
  std::shared_ptr<engine::FakeClock> clock = std::make_shared<engine::FakeClock>();
  std::unique_ptr<engine::EventLoop> loop = std::make_unique<engine::EventLoop>(clock);

  void runIdle() { loop->runUntilIdle(); }
  void advance(engine::Duration d) { loop->advance(d); }
  // Runs the loop, waiting for what other threads post to it, until `done` holds or the hang limit
  // passes; answers whether it holds.
  bool runUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + kHangLimit;
    for (;;) {
      runIdle();
      if (done()) return true;
      if (std::chrono::steady_clock::now() > end) return false;
      loop->waitForPost(std::chrono::milliseconds(20));
    }
  }
};

}  // namespace testing_support
