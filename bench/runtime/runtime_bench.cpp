/*
 * Measures the engine's coroutine futures and broadcast streams, each on an event loop with a fake
 * clock: awaiting futures that are already complete, awaiting futures completed one at a time with
 * microtasks drained after each, and delivering stream events to one or eight listeners.
 */
#include <benchmark/benchmark.h>

#include "engine/runtime/future.h"
#include "engine/runtime/stream.h"

using namespace engine;

namespace {

Future<long> awaitCompleted(int n) {
  long sum = 0;
  // Every await is on a future that is already complete, which measures the cost of resuming
  // without waiting.
  for (int i = 0; i < n; ++i) sum += co_await Future<int>::value(i);
  co_return sum;
}

void BM_AwaitCompletedFuture(benchmark::State& state) {
  EventLoop loop(std::make_shared<FakeClock>());
  const int n = 10000;
  for (auto _ : state) {
    auto f = awaitCompleted(n);
    // Running the loop lets the coroutine finish so that f.get() has a value.
    loop.runUntilIdle();
    benchmark::DoNotOptimize(f.get());
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_AwaitCompletedFuture);

Future<long> awaitPending(std::vector<Promise<int>>* promises) {
  long sum = 0;
  for (auto& p : *promises) sum += co_await p.future();
  co_return sum;
}

void BM_AwaitJustCompletedFuture(benchmark::State& state) {
  EventLoop loop(std::make_shared<FakeClock>());
  const int n = 10000;
  for (auto _ : state) {
    std::vector<Promise<int>> promises(n);
    auto f = awaitPending(&promises);
    // Each completion is followed by draining microtasks, so the coroutine resumes and awaits the
    // next promise before that promise is completed.
    for (int i = 0; i < n; ++i) {
      promises[i].complete(i);
      loop.drainMicrotasks();
    }
    benchmark::DoNotOptimize(f.get());
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_AwaitJustCompletedFuture);

void BM_BroadcastDelivery(benchmark::State& state) {
  EventLoop loop(std::make_shared<FakeClock>());
  auto controller = StreamController<int>::broadcast();
  long seen = 0;
  std::vector<StreamSubscription> subs;
  // Every listener adds into the same counter, and the subscriptions stay in the vector for the
  // whole benchmark.
  for (int i = 0; i < state.range(0); ++i) subs.push_back(controller.stream().listen([&](const int& v) { seen += v; }));
  const int n = 10000;
  for (auto _ : state) {
    for (int i = 0; i < n; ++i) controller.add(1);
    loop.runUntilIdle();
  }
  benchmark::DoNotOptimize(seen);
  // Items count each delivery, so Arg(8) gives 8 × 10,000 = 80,000 per iteration.
  state.SetItemsProcessed(state.iterations() * n * state.range(0));
}
BENCHMARK(BM_BroadcastDelivery)->Arg(1)->Arg(8);

}  // namespace
