/*
 * Tests the engine runtime on the fixture's loop and fake clock. A coroutine returning a Future
 * runs eagerly up to its first await and then resumes only from the microtask queue. A value moves
 * through a lone awaiter but is copied for each reader of a shared future, and a failure either
 * propagates through awaits or is printed once nobody observes it. Further tests cover the order
 * of microtasks, tasks and timers, broadcast streams, time-outs, worker threads whose results come
 * back to the loop thread, the pool's thread bound, lifetime tokens, debug-build thread checks,
 * release of suspended frames, and the text form and output writer.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/runtime/future.h"
#include "engine/runtime/lifetime.h"
#include "engine/runtime/log.h"
#include "engine/runtime/stream.h"
#include "engine/runtime/timer.h"
#include "engine/runtime/worker.h"
#include "engine/runtime/worker_pool.h"
#include "tests/support/loop_fixture.h"

using namespace engine;
using namespace std::chrono_literals;
using testing_support::LoopTest;

namespace {

class RuntimeTest : public LoopTest {};

// Logs once before and once after its single await, so a test can see where the coroutine stopped.
// The result is the awaited value plus amount, for example 40 + 2 = 42.
Future<int> addLater(Future<int> input, int amount, std::vector<std::string>* log) {
  log->push_back("start");
  int v = co_await input;
  log->push_back("resumed");
  co_return v + amount;
}

TEST_F(RuntimeTest, CoroutineRunsEagerlyToFirstAwaitAndResumesInAMicrotask) {
  std::vector<std::string> log;
  Promise<int> input;
  auto result = addLater(input.future(), 2, &log);
  EXPECT_EQ(log, std::vector<std::string>{"start"});
  input.complete(40);
  // Completing never resumes the waiter inside the call.
  EXPECT_EQ(log.size(), 1u);
  EXPECT_FALSE(result.isCompleted());
  // Draining the microtask queue is what resumes the suspended coroutine, which then logs
  // "resumed" and completes with 42.
  runIdle();
  EXPECT_EQ(log, (std::vector<std::string>{"start", "resumed"}));
  EXPECT_EQ(result.get(), 42);
}

TEST_F(RuntimeTest, AwaitingACompletedFutureStillYieldsToTheMicrotaskQueue) {
  std::vector<std::string> log;
  // The input is already complete, yet the coroutine still suspends: result stays pending until
  // runIdle runs the resumption, which gives 1 + 1 = 2.
  auto result = addLater(Future<int>::value(1), 1, &log);
  EXPECT_EQ(log, std::vector<std::string>{"start"});
  EXPECT_FALSE(result.isCompleted());
  runIdle();
  EXPECT_EQ(result.get(), 2);
  // A future may be awaited again after it completed.
  auto again = addLater(result, 10, &log);
  runIdle();
  EXPECT_EQ(again.get(), 12);
  // The second await read result's value without consuming it, so result still yields 2 after
  // again produced 2 + 10 = 12.
  EXPECT_EQ(result.get(), 2);
}

// Counts the copies made of it; a large answer (a body, a table) must not be copied on its way.
struct Counted {
  // The counter sits behind a shared_ptr, so every copy of one value bumps the same count. Moves
  // keep the pointer and add nothing, which lets a test tell a copy from a move.
  std::shared_ptr<int> copies = std::make_shared<int>(0);
  Counted() = default;
  Counted(const Counted& other) : copies(other.copies) { ++*copies; }
  Counted(Counted&&) = default;
  Counted& operator=(const Counted& other) {
    copies = other.copies;
    ++*copies;
    return *this;
  }
  Counted& operator=(Counted&&) = default;
};

// produced awaits an rvalue future and hands the value on through a second coroutine. copiesSeen
// reports how many copies had been made by the time the value reached it.
Future<Counted> produced(Future<Counted> input) { co_return co_await std::move(input); }
Future<int> copiesSeen(Future<Counted> input) {
  Counted value = co_await std::move(input);
  co_return *value.copies;
}
// Awaits through a const reference, so the future keeps its value; the test expects each such
// await to add one copy.
Future<int> copiesSeenBy(const Future<Counted>& shared) {
  Counted value = co_await shared;
  co_return *value.copies;
}

TEST_F(RuntimeTest, TheOnlyAwaiterTakesTheValueAndSharedFuturesGiveEachAwaiterItsOwn) {
  {
    // The promise lives in a unique_ptr so it can be destroyed right after answering, before
    // anyone resumes.
    auto source = std::make_unique<Promise<Counted>>();
    auto copies = copiesSeen(produced(source->future()));
    source->complete(Counted());
    source.reset();  // a completer lets go once it has answered
    runIdle();
    EXPECT_EQ(copies.get(), 0) << "passed on through two awaits without a copy";
  }
  {
    // A worker's completion posted to the loop holds the completer; it is let go before the
    // awaiter resumes.
    Promise<Counted> source;
    auto copies = copiesSeen(source.future());
    // The lambda captures source by value, and the original is replaced on the next line, so only
    // the posted task holds the completer when it runs.
    loop->post([source]() mutable { source.complete(Counted()); });
    source = Promise<Counted>();
    runIdle();
    EXPECT_EQ(copies.get(), 0);
  }
  {
    Promise<Counted> source;
    const Future<Counted> shared = source.future();
    auto first = copiesSeenBy(shared);
    auto second = copiesSeenBy(shared);
    source.complete(Counted());
    runIdle();
    // The two readers share one counter: the first copy makes it 1 and the second makes it 2,
    // while the stored value stays in the future.
    EXPECT_EQ(first.get(), 1);
    EXPECT_EQ(second.get(), 2) << "the future still holds its value for whoever reads it next";
    EXPECT_EQ(*shared.get().copies, 2);
  }
}

// Expected order: every queued microtask first; a microtask scheduled by a task runs before the
// next task; the 0 ms timer fires only once the task queue is empty.
TEST_F(RuntimeTest, MicrotasksRunBeforeTasksAndTasksBeforeTimers) {
  std::vector<std::string> order;
  Timer::run(0ms, [&] { order.push_back("timer"); });
  loop->postTask([&] {
    order.push_back("task1");
    loop->scheduleMicrotask([&] { order.push_back("micro-from-task1"); });
  });
  loop->postTask([&] { order.push_back("task2"); });
  loop->scheduleMicrotask([&] { order.push_back("micro1"); });
  loop->scheduleMicrotask([&] { order.push_back("micro2"); });
  runIdle();
  EXPECT_EQ(order, (std::vector<std::string>{"micro1", "micro2", "task1", "micro-from-task1", "task2", "timer"}));
}

// Builds depth nested coroutines. The bottom one awaits once before throwing, so the throw comes
// after a resumption rather than during the eager start; each level above would add 1, but the
// error skips that and travels up unchanged.
Future<int> failDeep(int depth) {
  if (depth == 0) {
    co_await Future<void>::value();
    throw std::runtime_error("bottom failed");
  }
  int v = co_await failDeep(depth - 1);
  co_return v + 1;
}

// An error from an awaited future is rethrown at the co_await, so an ordinary try block catches
// it.
Future<std::string> catchIt() {
  try {
    co_await failDeep(5);
    co_return "no failure";
  } catch (const std::exception& e) {
    co_return std::string("caught: ") + e.what();
  }
}

TEST_F(RuntimeTest, FailuresPropagateThroughSeveralAwaits) {
  auto direct = failDeep(3);
  auto caught = catchIt();
  runIdle();
  ASSERT_TRUE(direct.hasError());
  EXPECT_EQ(direct.errorText(), "bottom failed");
  // The failed future keeps its error: errorText reads the message and get rethrows it as the
  // original exception type.
  EXPECT_THROW(direct.get(), std::runtime_error);
  EXPECT_EQ(caught.get(), "caught: bottom failed");
}

TEST_F(RuntimeTest, UnawaitedFailureIsPrintedAndTheLoopGoesOn) {
  OutputCapture out;
  // unawaited takes over a failing future; the test expects its error printed as two Print lines
  // while the queued task still runs.
  unawaited(failDeep(1));
  bool later = false;
  loop->postTask([&] { later = true; });
  runIdle();
  EXPECT_TRUE(later);
  EXPECT_EQ(out.texts(OutputChannel::Print), (std::vector<std::string>{"Unhandled exception:", "bottom failed"}));
}

TEST_F(RuntimeTest, AFailureNobodyObservedIsReportedWhenItIsDropped) {
  OutputCapture out;
  {
    // Dropped without reading its error, which the test expects to be reported when the future is
    // destroyed.
    auto dropped = failDeep(0);
    runIdle();
  }
  EXPECT_TRUE(out.contains("Unhandled exception:"));
  out.clear();
  {
    // Reading errorText counts as observing the failure, so dropping this one prints nothing.
    auto handled = failDeep(0);
    runIdle();
    EXPECT_EQ(handled.errorText(), "bottom failed");
  }
  EXPECT_FALSE(out.contains("Unhandled exception:"));
}

void* frameAddress() __attribute__((noinline));
// noinline keeps this a real call, so the frame address it returns follows the current stack depth
// of the caller.
void* frameAddress() { return __builtin_frame_address(0); }

// Records the lowest and highest frame address seen across a million awaits of completed futures.
// If each resumption nested inside the one before, the spread would grow with the loop; the sum is
// 1 per pass, so 1000000.
Future<long> millionAwaits(std::uintptr_t* lowest, std::uintptr_t* highest) {
  long sum = 0;
  for (int i = 0; i < 1000000; ++i) {
    sum += co_await Future<int>::value(1);
    auto here = reinterpret_cast<std::uintptr_t>(frameAddress());
    *lowest = std::min(*lowest, here);
    *highest = std::max(*highest, here);
  }
  co_return sum;
}

TEST_F(RuntimeTest, AMillionAwaitsOfCompletedFuturesDoNotGrowTheStack) {
  // Starting at the two extremes lets the first sample set both bounds.
  std::uintptr_t lowest = UINTPTR_MAX, highest = 0;
  auto result = millionAwaits(&lowest, &highest);
  runIdle();
  EXPECT_EQ(result.get(), 1000000);
  // Each resumption starts from the microtask loop, so the depth never changes.
  EXPECT_LT(highest - lowest, 4096u);
}

// A value added with no listener is dropped, and delivery never happens inside add. The listener
// cancelled before 4 misses it, and close is queued behind 4, so the done callback runs only on
// the next runIdle. Adding after close throws logic_error.
TEST_F(RuntimeTest, BroadcastDeliversInAMicrotaskAndLosesValuesWithoutListeners) {
  auto controller = StreamController<int>::broadcast();
  std::vector<int> a, b;
  bool doneA = false;
  controller.add(1);  // nobody listens: lost
  // The second argument is left null; the third runs once the stream has closed.
  auto subA = controller.stream().listen([&](const int& v) { a.push_back(v); }, nullptr, [&] { doneA = true; });
  controller.add(2);
  EXPECT_TRUE(a.empty()) << "never delivered inside add";
  runIdle();
  EXPECT_EQ(a, std::vector<int>{2});
  auto subB = controller.stream().listen([&](const int& v) { b.push_back(v); });
  controller.add(3);
  runIdle();
  subB.cancel();
  controller.add(4);
  controller.close();
  EXPECT_FALSE(doneA);
  runIdle();
  EXPECT_EQ(a, (std::vector<int>{2, 3, 4}));
  EXPECT_EQ(b, std::vector<int>{3});
  EXPECT_TRUE(doneA);
  EXPECT_THROW(controller.add(5), std::logic_error);
}

TEST_F(RuntimeTest, ACancelBeforeDeliveryStopsTheValue) {
  auto controller = StreamController<std::string>::broadcast();
  std::vector<std::string> seen;
  auto sub = controller.stream().listen([&](const std::string& v) { seen.push_back(v); });
  controller.add("x");
  // The cancel lands after add but before the delivering microtask, so the queued value is dropped
  // and the controller is left with no listener.
  sub.cancel();
  runIdle();
  EXPECT_TRUE(seen.empty());
  EXPECT_FALSE(controller.hasListener());
}

TEST_F(RuntimeTest, PeriodicTimerTicksOnTheFakeClockUntilCancelled) {
  std::vector<long> ticksAt;
  auto start = clock->now();
  // The returned handle is discarded, yet the timer keeps ticking; t.tick() counts the ticks, and
  // the third one cancels it.
  Timer::periodic(2min, [&](Timer& t) {
    ticksAt.push_back(std::chrono::duration_cast<std::chrono::minutes>(clock->now() - start).count());
    if (t.tick() == 3) t.cancel();
  });
  Timer oneShot = Timer::run(3min, [&] { ticksAt.push_back(-1); });
  EXPECT_EQ(loop->pendingTimers().size(), 2u);
  // Each pending-timer entry names where its timer was made, here this file.
  EXPECT_NE(loop->pendingTimers()[0].find("runtime_test.cpp"), std::string::npos);
  advance(1min);
  EXPECT_TRUE(ticksAt.empty());
  // Now at 11 minutes: ticks at 2, 4 and 6, with the 3-minute one-shot between them. The cancel at
  // the third tick means 8 and 10 never come.
  advance(10min);
  EXPECT_EQ(ticksAt, (std::vector<long>{2, -1, 4, 6}));
  EXPECT_TRUE(loop->pendingTimers().empty());
  EXPECT_FALSE(oneShot.isActive());
}

TEST_F(RuntimeTest, CancelledOneShotTimerNeverFires) {
  bool fired = false;
  auto t = Timer::run(5s, [&] { fired = true; });
  EXPECT_TRUE(t.isActive());
  t.cancel();
  advance(10s);
  EXPECT_FALSE(fired);
}

// After 29 s the wait is still open; at 31 s it has failed with the time-out error. The slow
// promise can still be completed later, and its own future holds 7.
TEST_F(RuntimeTest, TimeoutEndsTheWaitButNotTheWork) {
  Promise<int> slow;
  auto waited = withTimeout(slow.future(), 30s);
  advance(29s);
  EXPECT_FALSE(waited.isCompleted());
  advance(2s);
  ASSERT_TRUE(waited.hasError());
  EXPECT_EQ(waited.errorText(), "TimeoutException after 0:00:30.000000: Future not completed");
  slow.complete(7);  // the work finishes later; nobody minds
  runIdle();
  EXPECT_EQ(slow.future().get(), 7);

  Promise<int> fast;
  // Completing before the deadline passes the value through and cancels the time-out timer, which
  // leaves no pending timers.
  auto quick = withTimeout(fast.future(), 30s);
  fast.complete(3);
  runIdle();
  EXPECT_EQ(quick.get(), 3);
  EXPECT_TRUE(loop->pendingTimers().empty()) << "the time-out timer is cancelled";
}

TEST_F(RuntimeTest, WorkerCompletionArrivesOnTheLoopThread) {
  const auto uiThread = std::this_thread::get_id();
  std::thread::id workerThread;
  // The callable runs on another thread, while the completion callback runs on the loop thread;
  // runUntil drives the loop until the future completes.
  auto result = runInWorker([&] {
    workerThread = std::this_thread::get_id();
    return 5;
  });
  std::thread::id completedOn;
  result.onComplete([&](const Future<int>&) { completedOn = std::this_thread::get_id(); });
  ASSERT_TRUE(runUntil([&] { return result.isCompleted(); }));
  EXPECT_EQ(result.get(), 5);
  EXPECT_NE(workerThread, uiThread);
  EXPECT_EQ(completedOn, uiThread);

  // An exception thrown in the worker becomes the future's error, with the same message.
  auto failing = runInWorker([]() -> int { throw std::runtime_error("disk gone"); });
  ASSERT_TRUE(runUntil([&] { return failing.isCompleted(); }));
  EXPECT_EQ(failing.errorText(), "disk gone");
}

TEST_F(RuntimeTest, SerialWorkerKeepsSubmissionOrder) {
  std::vector<int> order;
  {
    // Leaving the block destroys the worker, and the test expects all 100 jobs to have run one
    // after another in submission order by then.
    SerialWorker worker;
    for (int i = 0; i < 100; ++i) worker.submit([&order, i] { order.push_back(i); });
  }
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
}

TEST(WorkerPoolTest, RunsEveryJobOnAtMostItsBoundOfThreads) {
  constexpr int kJobs = 20;
  std::mutex mutex;
  std::condition_variable changed;
  int running = 0, most = 0, finished = 0;
  bool open = false;
  {
    // Each job bumps running and waits at the gate. The main thread waits for three jobs to
    // arrive, checks that the pool has three threads and no job has finished, and then opens the
    // gate; most keeps the peak, which must be 3.
    WorkerPool pool(3);
    for (int i = 0; i < kJobs; ++i)
      pool.submit([&] {
        std::unique_lock lock(mutex);
        most = std::max(most, ++running);
        changed.notify_all();
        // Waiting releases the mutex, so the other jobs and the main thread can take it while this
        // job is held.
        changed.wait(lock, [&] { return open; });
        --running;
        ++finished;
      });
    {
      // Every thread is held at the gate with jobs still queued: no fourth thread is started.
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return running == 3; });
      EXPECT_EQ(pool.threadCount(), 3u);
      EXPECT_EQ(finished, 0);
      open = true;
    }
    // Notified after the lock is released, so every gated job can wake and finish; destroying the
    // pool then runs the 17 queued jobs.
    changed.notify_all();
    // Going away lets the queued jobs run, then joins the threads.
  }
  EXPECT_EQ(finished, kJobs);
  EXPECT_EQ(most, 3);
}

TEST(WorkerPoolTest, LoopEndsOnlyAfterItsQueuedBlockingWork) {
  // Atomic because the increments happen on worker threads; the loop's destruction must wait for
  // all 12 jobs.
  std::atomic<int> ran = 0;
  {
    EventLoop loop(std::make_shared<FakeClock>());
    for (int i = 0; i < 12; ++i) unawaited(runInWorker([&ran] { ++ran; }));
  }
  EXPECT_EQ(ran.load(), 12);
}

TEST(LifetimeTest, TokensEndWithTheirSpan) {
  // A default token is never alive. renew turns away only tokens issued before it, end kills the
  // current one, renew after end issues live tokens again, and destroying the Lifetime kills every
  // token, copies included.
  EXPECT_FALSE(LifetimeToken().alive());
  LifetimeToken outlived;
  {
    Lifetime lifetime;
    auto first = lifetime.token();
    EXPECT_TRUE(first.alive());
    lifetime.renew();  // new work replaces the old: only the old callbacks are turned away
    auto second = lifetime.token();
    EXPECT_FALSE(first.alive());
    EXPECT_TRUE(second.alive());
    outlived = second;
    lifetime.end();
    EXPECT_FALSE(second.alive());
    EXPECT_TRUE(lifetime.ended());
    lifetime.renew();
    outlived = lifetime.token();
    EXPECT_TRUE(outlived.alive());
  }
  EXPECT_FALSE(outlived.alive()) << "the owner has gone";
}

#ifndef NDEBUG
TEST(LoopThreadCheckDeathTest, UseFromAnotherThreadAbortsWithItsName) {
  // The threadsafe style runs each death statement in a freshly started process, which gtest
  // advises when the statement starts threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* name;
    std::function<void(EventLoop&)> use;
  };
  // Each case touches an object bound to a loop from a second thread; the expected message starts
  // with the case's name.
  const std::vector<Case> cases = {
      {"A future",
       [](EventLoop&) {
         Promise<int> p;
         // The promise is copied into the thread's lambda and completed there.
         std::thread([p]() mutable { p.complete(1); }).join();
       }},
      {"A stream",
       [](EventLoop&) {
         auto controller = StreamController<int>::broadcast();
         auto sub = controller.stream().listen([](const int&) {});
         std::thread([controller] { controller.add(1); }).join();
       }},
      {"A timer",
       [](EventLoop&) {
         auto timer = Timer::run(1s, [] {});
         // The timer is captured by reference and cancelled from the other thread.
         std::thread([&timer] { timer.cancel(); }).join();
       }},
      {"EventLoop::postTask", [](EventLoop& loop) { std::thread([&loop] { loop.postTask([] {}); }).join(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The loop is built inside the death statement, so whatever the case creates belongs to that
    // loop.
    EXPECT_DEATH(
        {
          EventLoop loop(std::make_shared<FakeClock>());
          c.use(loop);
        },
        std::string(c.name) + " used from a thread other than its event loop's");
  }
}
#endif

// The token is held in the coroutine frame, so the frame's lifetime can be watched through a
// weak_ptr; the awaited future is never completed, so the frame never resumes.
Future<void> waitForever(Future<int> never, std::shared_ptr<int> token) {
  (void)token;
  co_await never;
}

TEST(RuntimeLifetime, FramesThatNeverResumeAreReleasedWithTheLoop) {
  auto token = std::make_shared<int>(1);
  std::weak_ptr<int> watch = token;
  {
    EventLoop loop(std::make_shared<FakeClock>());
    Promise<int> never;
    auto f = waitForever(never.future(), std::move(token));
    loop.runUntilIdle();
    // After the loop goes idle the frame is still suspended and still holds the token.
    EXPECT_FALSE(watch.expired());
  }
  // By the end of the block, where the coroutine's future, the promise and the loop all go away,
  // the frame and its token have been released.
  EXPECT_TRUE(watch.expired());
}

TEST(TextForm, WritesMapsListsAndNullAsLogsShowThem) {
  Json v = Json::parse(
      R"({"form_id":"F1","answers":{"q1":{"value":"Yes","attachments":[]}},"n":3,"x":null,"l":["a",1,true]})");
  // The text form writes strings without quotes, maps as {key: value}, lists as [a, b], and null
  // and numbers as they are.
  EXPECT_EQ(textForm(v), "{form_id: F1, answers: {q1: {value: Yes, attachments: []}}, n: 3, x: null, l: [a, 1, true]}");
  EXPECT_EQ(textForm(Json(1.5)), "1.5");
  // A list of rows is written as the same rows in a JSON list would be, without building one.
  const std::vector<Json> rows{v, Json(nullptr), Json::array()};
  // A vector of Json values is written just as a Json array of the same rows would be; an empty
  // vector gives [].
  EXPECT_EQ(textForm(rows), textForm(Json(rows)));
  EXPECT_EQ(textForm(std::vector<Json>{}), "[]");
  std::string out = "sites ";
  // appendTextForm writes onto the end of an existing string instead of returning a new one.
  appendTextForm(out, v["l"]);
  EXPECT_EQ(out, "sites [a, 1, true]");
}

TEST(Print, ALineHandedOverWholeIsWrittenAsGiven) {
  OutputCapture capture;
  std::string line(100'000, 'x');
  // An rvalue string, a literal and a string_view are each recorded as one line exactly as given,
  // including the 100000-character one.
  print(std::string(line));
  print("literal");
  print(std::string_view(line).substr(0, 3));
  EXPECT_EQ(capture.texts(), (std::vector<std::string>{line, "literal", "xxx"}));
}

// The writer's own path, not a capture: lines reach their stream whole and in order, whether copied into its
// buffer, made of parts or handed over whole, with standard output and the developer log interleaved.
TEST(Print, TheWriterKeepsEveryLineWholeAndInOrderOnItsStream) {
  // Real stdout and stderr are redirected to temporary files, so the writer's own output path is
  // checked instead of a capture.
  auto path = [](const char* name) { return ::testing::TempDir() + "vintrel-writer-" + name; };
  const std::string outPath = path("out"), errPath = path("err");
  // Flushing first keeps earlier buffered text out of the redirected files.
  flushOutput();
  std::fflush(stdout);
  std::fflush(stderr);
  // The original descriptors are saved so they can be put back after the test.
  const int savedOut = dup(STDOUT_FILENO), savedErr = dup(STDERR_FILENO);
  const int outFile = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int errFile = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(outFile, 0);
  ASSERT_GE(errFile, 0);
  dup2(outFile, STDOUT_FILENO);
  dup2(errFile, STDERR_FILENO);
  // After dup2 the standard descriptors point at the files, so the extra handles can be closed.
  close(outFile);
  close(errFile);
  const std::string longLine(10'000, 'L');
  std::string expectedOut, expectedErr;
  for (int i = 0; i < 300; ++i) {
    const std::string n = std::to_string(i);
    print("line " + n);
    expectedOut += "line " + n + "\n";
    // The parts are joined with no separator, and the empty part adds nothing.
    debugPrintParts({"tag:: ", n, "", " :: end"});
    expectedOut += "tag:: " + n + " :: end\n";
    // On every 50th pass (0, 50, …, 250, six times) the test adds a long line, a developer log
    // line that goes to stderr as "[name] message", and an empty stdout line.
    if (i % 50 == 0) {
      print(std::string(longLine));
      expectedOut += longLine + "\n";
      developerLog("dev " + n, "name");
      expectedErr += "[name] dev " + n + "\n";
      debugPrint("");
      expectedOut += "\n";
    }
  }
  // Everything is flushed before the descriptors are restored, so the files hold the complete
  // output.
  flushOutput();
  std::fflush(stdout);
  std::fflush(stderr);
  dup2(savedOut, STDOUT_FILENO);
  dup2(savedErr, STDERR_FILENO);
  close(savedOut);
  close(savedErr);
  auto read = [](const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  };
  EXPECT_EQ(read(outPath), expectedOut);
  EXPECT_EQ(read(errPath), expectedErr);
  std::remove(outPath.c_str());
  std::remove(errPath.c_str());
}

}  // namespace
