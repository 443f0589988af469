#pragma once
#include <gtest/gtest.h>

#include <memory>

#include "engine/channels/binary_messenger.h"
#include "engine/runtime/event_loop.h"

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
};

}  // namespace testing_support
