// The app's console goes to /dev/null while a measured run lasts: its own print path runs as it does for a
// user, and no capture keeps the printed lines in memory, which would count against it.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "engine/runtime/log.h"

namespace bench_support {

class Silenced {
 public:
  Silenced() {
    engine::flushOutput();
    std::fflush(nullptr);
    const int null = open("/dev/null", O_WRONLY);
    for (int fd : {1, 2}) {
      saved_[fd - 1] = dup(fd);
      dup2(null, fd);
    }
    close(null);
  }
  ~Silenced() {
    engine::flushOutput();
    std::fflush(nullptr);
    for (int fd : {1, 2}) {
      dup2(saved_[fd - 1], fd);
      close(saved_[fd - 1]);
    }
  }
  Silenced(const Silenced&) = delete;
  Silenced& operator=(const Silenced&) = delete;

 private:
  int saved_[2] = {-1, -1};
};

}  // namespace bench_support
