#pragma once
// What the benchmarks that talk to the dev server share: the server as a child process (so only the
// app is measured) and the process's own memory figures.
#include <malloc.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace bench_support {

// A field of /proc/self/status in kB (for instance "VmHWM:"), -1 when absent.
inline long statusKb(const char* field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
  return -1;
}

// Resets the peak resident size to the current one, so the next peak is this run's own. Freed heap
// goes back to the system first: pages an earlier run left resident would otherwise be reused
// unseen, and the next run's growth would look smaller than what it holds.
inline void resetPeak() {
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
}

struct Child {
  pid_t pid = -1;
  std::string host, caFile;
};

// Starts `exe --port 0 --data-dir DIR [--fixture-dir FIXTURE]` and reads its "dev_server listening
// on HOST ca=FILE" line.
inline Child startServer(const char* exe, const std::filesystem::path& dataDir,
                         const std::filesystem::path& fixtureDir = {}) {
  int pipeFd[2];
  if (pipe(pipeFd) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFd[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipeFd[0]);
  std::string dir = dataDir.string();
  std::vector<char*> argv = {const_cast<char*>(exe), const_cast<char*>("--port"), const_cast<char*>("0"),
                             const_cast<char*>("--data-dir"), dir.data()};
  std::string fixture = fixtureDir.string();
  if (!fixture.empty()) {
    argv.push_back(const_cast<char*>("--fixture-dir"));
    argv.push_back(fixture.data());
  }
  argv.push_back(nullptr);
  Child child;
  if (posix_spawn(&child.pid, exe, &actions, nullptr, argv.data(), environ) != 0)
    throw std::runtime_error("cannot start the dev server");
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFd[1]);
  std::string line;
  char c;
  while (read(pipeFd[0], &c, 1) == 1 && c != '\n') line += c;
  close(pipeFd[0]);
  auto on = line.find(" on "), ca = line.find(" ca=");
  if (on == std::string::npos || ca == std::string::npos) throw std::runtime_error("dev server said: " + line);
  child.host = line.substr(on + 4, ca - on - 4);
  child.caFile = line.substr(ca + 4);
  return child;
}

}  // namespace bench_support
