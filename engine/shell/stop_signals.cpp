/*
 * Blocks SIGINT and SIGTERM in the calling thread, so that threads started later inherit the mask,
 * and reads them from a signalfd on a watcher thread that calls onStop once for each signal read.
 * An eventfd lets the destructor wake that thread and join it before both descriptors close.
 */
#include "engine/shell/stop_signals.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdint>

namespace engine::shell {

StopSignals::StopSignals(std::function<void()> onStop) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  signalFd_ = signalfd(-1, &set, SFD_CLOEXEC);
  wakeFd_ = eventfd(0, EFD_CLOEXEC);
  if (signalFd_ < 0 || wakeFd_ < 0) return;
  thread_ = std::thread([this, onStop = std::move(onStop)] {
    pollfd fds[2] = {{signalFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    for (;;) {
      if (poll(fds, 2, -1) < 0) continue;
      // Only the destructor writes to the eventfd, so its wake ends the thread ahead of any signal
      // read in the same poll.
      if (fds[1].revents) return;
      if (fds[0].revents) {
        signalfd_siginfo info;
        if (read(signalFd_, &info, sizeof info) == sizeof info) onStop();
      }
    }
  });
}

StopSignals::~StopSignals() {
  if (thread_.joinable()) {
    uint64_t one = 1;
    (void)!write(wakeFd_, &one, sizeof one);
    thread_.join();
  }
  if (signalFd_ >= 0) close(signalFd_);
  if (wakeFd_ >= 0) close(wakeFd_);
}

}  // namespace engine::shell
