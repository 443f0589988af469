#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/channels/binary_messenger.h"
#include "engine/runtime/event_loop.h"
#include "engine/runtime/json.h"
#include "tests/support/hang_limit.h"

namespace testing_support {

// Runs the loop, waiting for real I/O (worker threads, plugins), until `done` holds or the
// deadline passes (by default the hang limit); answers whether it holds.
bool pumpLoopUntil(engine::EventLoop& loop, const std::function<bool()>& done,
                   std::chrono::milliseconds deadline = kHangLimit);

// Sets an environment variable for the lifetime of the object (unset: nullopt).
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

// The connectivity plugin's channels, answered from memory: the link reported by "check", and
// changes sent to the listener of the change stream on demand.
class FakeConnectivityPlugin {
 public:
  explicit FakeConnectivityPlugin(engine::BinaryMessenger& messenger);
  ~FakeConnectivityPlugin();

  // "wifi", "mobile" or "none" for the next checks; an error code makes the check fail.
  void setLink(std::string link);
  void failChecks(std::string code);
  // Reports a change of link to the listener (and takes it as the link for later checks).
  void sendChange(std::string link);
  bool hasListener() const;
  int checks() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
  engine::BinaryMessenger& messenger_;
};

// The image and file pickers' channels: each pick answers the next queued answer (paths, or
// nullopt for a cancel) and records its arguments.
class FakePickerPlugins {
 public:
  explicit FakePickerPlugins(engine::BinaryMessenger& messenger);
  ~FakePickerPlugins();

  void queueImage(std::optional<std::string> path);
  void queueFiles(std::optional<std::vector<std::string>> paths);
  void failNextPick(std::string code);
  std::vector<engine::Json> imageCalls() const;
  std::vector<engine::Json> fileCalls() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
  engine::BinaryMessenger& messenger_;
};

}  // namespace testing_support
