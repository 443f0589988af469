#pragma once
// Frame times of the renderer, for the benchmarks that set the frames the renderer draws only where they
// changed (or with fewer textured pixels) beside the full-screen frames of the toolkit's stock backend.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace bench_support {

inline double medianOf(std::vector<double> ms) {
  if (ms.empty()) return 0;
  std::sort(ms.begin(), ms.end());
  const size_t n = ms.size();
  return n % 2 ? ms[n / 2] : (ms[n / 2 - 1] + ms[n / 2]) / 2;
}

// Runs `prepare` (not timed) and then `frame` (timed) `count` times; the frame times in milliseconds.
inline std::vector<double> timeFrames(int count, const std::function<void()>& prepare,
                                      const std::function<void()>& frame) {
  std::vector<double> ms;
  ms.reserve(size_t(count));
  for (int i = 0; i < count; ++i) {
    if (prepare) prepare();
    const auto start = std::chrono::steady_clock::now();
    frame();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  return ms;
}

// The benchmark's loop with manual time: each iteration runs `prepare` untimed, then times `frame`.
inline std::vector<double> timeLoop(benchmark::State& state, const std::function<void()>& prepare,
                                    const std::function<void()>& frame) {
  std::vector<double> ms;
  for (auto _ : state) {
    if (prepare) prepare();
    const auto start = std::chrono::steady_clock::now();
    frame();
    const double took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(took / 1000);
    ms.push_back(took);
  }
  return ms;
}

// The medians of the measured frames and of the stock backend's frames of the same state, and their ratio.
inline void reportBeside(benchmark::State& state, const std::vector<double>& ours, const std::vector<double>& stock,
                         double goalMs) {
  const double a = medianOf(ours), b = medianOf(stock);
  state.counters["median_ms"] = a;
  state.counters["stock_median_ms"] = b;
  state.counters["gain"] = a > 0 ? b / a : 0;
  if (goalMs > 0) state.counters["goal_ms"] = goalMs;
}

}  // namespace bench_support
