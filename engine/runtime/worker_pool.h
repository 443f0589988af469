#pragma once
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace engine {

// A fixed upper number of threads that run blocking jobs (file copies, DNS lookups, image
// decoding). Threads are started on demand, up to the bound, and stay for later jobs; a job
// waits in the queue while every thread is busy. Jobs may be submitted from any thread.
//
// Shutdown (the destructor) stops taking jobs, lets the threads finish every job already
// queued, and joins them, so no thread outlives the pool and none is left waiting.
class WorkerPool {
 public:
  explicit WorkerPool(std::size_t maxThreads = defaultSize());
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues a job. After shutdown has begun the job is dropped, unrun.
  void submit(std::function<void()> job);

  std::size_t maxThreads() const { return maxThreads_; }
  // How many threads have been started so far (never more than maxThreads()).
  std::size_t threadCount() const;

  // Four threads, or fewer on a machine with fewer cores (at least two).
  static std::size_t defaultSize();

 private:
  void work();

  const std::size_t maxThreads_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace engine
