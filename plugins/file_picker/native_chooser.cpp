/*
 * Produces file paths either from a scripted colon-separated setting or by running zenity at a
 * fixed path. runZenity spawns the program with its standard output on a pipe and reads until end
 * of file. It then waits for the program, treating exit status 1 as a cancel and any other
 * non-zero or abnormal exit as an error.
 */
#include "plugins/file_picker/native_chooser.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace plugins {
namespace {

// A fixed location, never looked up on a search path given by the environment.
constexpr const char* kZenity = "/usr/bin/zenity";

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator))
    if (!part.empty()) parts.push_back(part);
  return parts;
}

std::optional<std::vector<std::string>> runZenity(const std::string& title, bool multiple) {
  std::vector<std::string> args = {"zenity", "--file-selection", "--title=" + title};
  if (multiple) {
    args.push_back("--multiple");
    args.push_back("--separator=\n");
  }
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int out[2];
  if (pipe(out) != 0) throw std::runtime_error(std::string("Cannot start the file chooser: ") + std::strerror(errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  // In the child, only the stdout copy of the write end stays open, so the parent sees end of file
  // once the chooser exits.
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, out[1]);
  pid_t pid = 0;
  // posix_spawn returns the error number instead of setting errno, hence strerror(spawned) below.
  const int spawned = posix_spawn(&pid, kZenity, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(out[0]);
    throw std::runtime_error(std::string("Cannot start the file chooser: ") + std::strerror(spawned));
  }
  std::string output;
  char buffer[4096];
  // Everything is read before waiting, so a long list cannot fill the pipe and block the child
  // while the parent waits for it.
  for (;;) {
    ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n > 0) {
      output.append(buffer, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  ::close(out[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 1) return std::nullopt;  // cancelled
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("The file chooser failed");
  auto files = split(output, '\n');
  if (files.empty()) return std::nullopt;
  // A single-file request keeps only the first path, even if the chooser printed more.
  if (!multiple) files.resize(1);
  return files;
}

}  // namespace

std::optional<std::vector<std::string>> chooseFiles(const std::string& title, bool multiple,
                                                    const std::optional<std::string>& scripted) {
  if (scripted) {
    auto files = split(*scripted, ':');
    if (files.empty()) return std::nullopt;
    if (!multiple) files.resize(1);
    return files;
  }
  // A scripted answer is used even when zenity is installed; with neither available, the call
  // fails.
  if (::access(kZenity, X_OK) == 0) return runZenity(title, multiple);
  throw std::runtime_error("No file chooser is available: install zenity or set VINTREL_PICK_FILES");
}

}  // namespace plugins
