#pragma once
#include <thread>

namespace engine {

// Aborts with "<what> used from a thread other than <owner>; <remedy>".
[[noreturn]] void abortOnWrongThread(const char* what, const char* owner, const char* remedy);

// Marks state that belongs to one thread: the event loop and what hangs off it belong to the UI
// thread, a plugin's worker state to its worker. In debug builds check() aborts, naming what was
// used and whose thread it belongs to, when it is called from any other thread; in release builds
// it is free.
class ThreadChecker {
 public:
  // `owner` and `remedy` finish the message (see abortOnWrongThread); both must outlive the checker.
  ThreadChecker(const char* owner, const char* remedy, std::thread::id thread = std::this_thread::get_id())
      : owner_(owner), remedy_(remedy), thread_(thread) {}

  // Hands the state to `thread`, for state made before the thread that owns it was started.
  void moveTo(std::thread::id thread) { thread_ = thread; }

#ifdef NDEBUG
  void check(const char*) const {}
#else
  void check(const char* what) const {
    if (std::this_thread::get_id() != thread_) abortOnWrongThread(what, owner_, remedy_);
  }
#endif

 private:
  [[maybe_unused]] const char* owner_;  // read only by the debug build's check()
  [[maybe_unused]] const char* remedy_;
  std::thread::id thread_;
};

}  // namespace engine
