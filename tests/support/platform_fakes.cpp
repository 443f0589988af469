/*
 * Test doubles for the connectivity, image-picker and file-picker platform channels, plus a
 * loop-pumping helper and an environment-variable guard. Each fake keeps its answers and recorded
 * calls in a State behind a mutex. The channel handlers capture that State by shared_ptr, while
 * the test thread changes it through the setters. A test first queues answers or failures, then
 * makes the app call the channel, then reads back the arguments the fake recorded. The destructors
 * remove the handlers from the messenger, so later messages on those channels find none.
 */
#include "tests/support/platform_fakes.h"

#include <cstdlib>
#include <deque>
#include <mutex>

#include "engine/channels/method_channel.h"
#include "packages/connectivity/channel.h"
#include "packages/file_picker/channel.h"
#include "packages/image_picker/channel.h"

namespace testing_support {

using engine::Json;

// Works like LoopTest::runUntil but with a deadline set by the caller: it checks done after each
// idle run and waits up to 20 ms for posts from other threads. It returns true as soon as done
// holds, and false once the deadline has passed.
bool pumpLoopUntil(engine::EventLoop& loop, const std::function<bool()>& done, std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    loop.runUntilIdle();
    if (done()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    loop.waitForPost(std::chrono::milliseconds(20));
  }
}

// Saves any current value so the destructor can put it back; a nullopt value unsets the variable
// for the guard's lifetime.
ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  if (const char* old = std::getenv(name_.c_str())) previous_ = old;
  if (value)
    setenv(name_.c_str(), value->c_str(), 1);
  else
    unsetenv(name_.c_str());
}

// A variable that was unset before the guard is unset again rather than set to an empty string.
ScopedEnv::~ScopedEnv() {
  if (previous_)
    setenv(name_.c_str(), previous_->c_str(), 1);
  else
    unsetenv(name_.c_str());
}

// link is the answer to every check and starts as "wifi". A non-empty failCode fails all checks
// until setLink clears it. sink is present only while the app listens.
struct FakeConnectivityPlugin::State {
  mutable std::mutex mutex;
  std::string link = "wifi";
  std::string failCode;
  std::shared_ptr<engine::EventSink> sink;
  int checks = 0;
};

FakeConnectivityPlugin::FakeConnectivityPlugin(engine::BinaryMessenger& messenger)
    : state_(std::make_shared<State>()), messenger_(messenger) {
  auto state = state_;
  engine::MethodChannel(packages::kConnectivityChannel, messenger_)
      .setMethodCallHandler([state](const engine::MethodCall& call, std::shared_ptr<engine::MethodResult> result) {
        // Only "check" is served. checks counts refused calls too, so a test can see that a retry
        // happened.
        if (call.method != "check") return result->notImplemented();
        std::lock_guard lock(state->mutex);
        ++state->checks;
        if (!state->failCode.empty()) return result->error(state->failCode, "connectivity check refused");
        result->success(state->link);
      });
  // Listening stores the sink and cancelling drops it; hasListener reports which of the two
  // happened last.
  engine::EventChannel(packages::kConnectivityStatusChannel, messenger_)
      .setStreamHandler(engine::StreamHandler{
          [state](const Json&, std::shared_ptr<engine::EventSink> sink) -> std::optional<engine::PlatformException> {
            std::lock_guard lock(state->mutex);
            state->sink = std::move(sink);
            return std::nullopt;
          },
          [state](const Json&) {
            std::lock_guard lock(state->mutex);
            state->sink.reset();
          }});
}

FakeConnectivityPlugin::~FakeConnectivityPlugin() {
  messenger_.setMethodHandler(packages::kConnectivityChannel, nullptr);
  messenger_.setStreamHandler(packages::kConnectivityStatusChannel, {});
}

// Setting a link also clears failCode, so a failing fake becomes a healthy one.
void FakeConnectivityPlugin::setLink(std::string link) {
  std::lock_guard lock(state_->mutex);
  state_->link = std::move(link);
  state_->failCode.clear();
}

void FakeConnectivityPlugin::failChecks(std::string code) {
  std::lock_guard lock(state_->mutex);
  state_->failCode = std::move(code);
}

// The sink is copied under the lock but fed outside it, so a listener that calls back into the
// fake does not block on the non-recursive mutex. The stored link changes too, so a later check
// agrees with the event.
void FakeConnectivityPlugin::sendChange(std::string link) {
  std::shared_ptr<engine::EventSink> sink;
  {
    std::lock_guard lock(state_->mutex);
    state_->link = link;
    sink = state_->sink;
  }
  if (sink) sink->success(link);
}

bool FakeConnectivityPlugin::hasListener() const {
  std::lock_guard lock(state_->mutex);
  return state_->sink != nullptr;
}

int FakeConnectivityPlugin::checks() const {
  std::lock_guard lock(state_->mutex);
  return state_->checks;
}

struct FakePickerPlugins::State {
  mutable std::mutex mutex;
  // A nullopt entry in either queue stands for a cancelled pick.
  std::deque<std::optional<std::vector<std::string>>> images, files;
  std::string failCode;
  std::vector<Json> imageCalls, fileCalls;

  // The next answer for one picker; a pick with nothing queued counts as a cancel.
  template <class Answer>
  void answer(std::deque<std::optional<std::vector<std::string>>>& queue,
              const std::shared_ptr<engine::MethodResult>& result, Answer toJson) {
    // Both pickers share one failCode, and std::exchange clears it, so exactly the next pick of
    // either kind fails and its queued answer stays in place.
    if (!failCode.empty()) {
      result->error(std::exchange(failCode, std::string()), "picker refused");
      return;
    }
    std::optional<std::vector<std::string>> next;
    if (!queue.empty()) {
      next = std::move(queue.front());
      queue.pop_front();
    }
    // An empty queue or a nullopt entry both answer null, which is the same as a cancel.
    result->success(next ? toJson(*next) : Json(nullptr));
  }
};

FakePickerPlugins::FakePickerPlugins(engine::BinaryMessenger& messenger)
    : state_(std::make_shared<State>()), messenger_(messenger) {
  auto state = state_;
  engine::MethodChannel(packages::kImagePickerChannel, messenger_)
      .setMethodCallHandler([state](const engine::MethodCall& call, std::shared_ptr<engine::MethodResult> result) {
        std::lock_guard lock(state->mutex);
        // The arguments are recorded before the answer, so refused and cancelled picks are counted
        // too.
        state->imageCalls.push_back(call.arguments);
        // The image picker answers a single path string, the first of the queued vector.
        state->answer(state->images, result, [](const std::vector<std::string>& p) { return Json(p.at(0)); });
      });
  engine::MethodChannel(packages::kFilePickerChannel, messenger_)
      .setMethodCallHandler([state](const engine::MethodCall& call, std::shared_ptr<engine::MethodResult> result) {
        std::lock_guard lock(state->mutex);
        state->fileCalls.push_back(call.arguments);
        state->answer(state->files, result, [](const std::vector<std::string>& paths) {
          Json list = Json::array();
          for (const auto& p : paths)
            list.push_back({{"path", p}, {"name", p.substr(p.rfind('/') + 1)}, {"size", nullptr}});
          return list;
        });
      });
}

FakePickerPlugins::~FakePickerPlugins() {
  messenger_.setMethodHandler(packages::kImagePickerChannel, nullptr);
  messenger_.setMethodHandler(packages::kFilePickerChannel, nullptr);
}

// A nullopt path queues a cancel.
void FakePickerPlugins::queueImage(std::optional<std::string> path) {
  std::lock_guard lock(state_->mutex);
  if (path)
    state_->images.push_back(std::vector<std::string>{*path});
  else
    state_->images.push_back(std::nullopt);
}

void FakePickerPlugins::queueFiles(std::optional<std::vector<std::string>> paths) {
  std::lock_guard lock(state_->mutex);
  state_->files.push_back(std::move(paths));
}

void FakePickerPlugins::failNextPick(std::string code) {
  std::lock_guard lock(state_->mutex);
  state_->failCode = std::move(code);
}

// Returns a copy taken under the lock, so the caller can read it while handlers keep recording.
std::vector<Json> FakePickerPlugins::imageCalls() const {
  std::lock_guard lock(state_->mutex);
  return state_->imageCalls;
}

std::vector<Json> FakePickerPlugins::fileCalls() const {
  std::lock_guard lock(state_->mutex);
  return state_->fileCalls;
}

}  // namespace testing_support
