/*
 * Formats the time-out message and builds two helpers on promises: delay completes a promise from
 * a one-shot timer, and waitAll awaits each future in turn.
 */
#include "engine/runtime/future.h"

#include <cstdio>

#include "engine/runtime/timer.h"

namespace engine {

std::string TimeoutException::describe(Duration d) {
  // The text of the usual time-out report: "TimeoutException after H:MM:SS.ffffff: ...".
  auto us = d.count();
  // Splits the microseconds: for example, 3,723,000,500 us gives 1 hour, 2 minutes, 3 seconds and
  // 500 us, printed as 1:02:03.000500.
  const long long hours = us / 3600000000LL;
  us %= 3600000000LL;
  const long long minutes = us / 60000000LL;
  us %= 60000000LL;
  char buf[96];
  std::snprintf(buf, sizeof buf, "TimeoutException after %lld:%02lld:%02lld.%06lld: Future not completed", hours,
                minutes, static_cast<long long>(us / 1000000LL), static_cast<long long>(us % 1000000LL));
  return buf;
}

TimeoutException::TimeoutException(Duration d) : std::runtime_error(describe(d)) {}

Future<void> delay(Duration d, std::source_location where) {
  Promise<void> done;
  Timer::run(
      d, [done]() mutable { done.complete(); }, where);
  return done.future();
}

Future<void> waitAll(std::vector<Future<void>> futures) {
  // Every future is awaited even after a failure, so the later failures count as handled and only
  // the first one is rethrown.
  std::exception_ptr first;
  for (auto& f : futures) {
    try {
      co_await f;
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  }
  if (first) std::rethrow_exception(first);
}

}  // namespace engine
