/*
 * Carries method calls and event streams between the app and plugins, completing the caller's
 * futures and stream events on the caller's own event loop. invokeMethod copies the channel's
 * handler out under the mutex and calls it outside the lock with a MethodResult bound to the
 * calling loop's inbox; whichever of success, error, notImplemented or the destructor comes first
 * posts the completion there, and later ones are ignored. receiveBroadcastStream looks the stream
 * handler up only when the stream is listened to, and PostingSink posts each event back the same
 * way. Call arguments, answers and events nested deeper than kJsonDepthLimit become a bad_message
 * failure instead.
 */
#include "engine/channels/binary_messenger.h"

namespace engine {

namespace {
// A message nests no deeper than a JSON text from outside may: every value that crosses a
// channel is then safe to copy, compare and print.
std::optional<PlatformException> refuseDeep(const Json& message, const char* what) {
  // Depth equal to the limit passes; one level more is refused.
  if (jsonDepth(message) <= kJsonDepthLimit) return std::nullopt;
  return PlatformException("bad_message",
                           std::string(what) + " deeper than " + std::to_string(kJsonDepthLimit) + " levels");
}
}  // namespace

MethodResult::MethodResult(std::shared_ptr<Inbox> inbox, Promise<Json> promise, std::string channel, std::string method)
    : inbox_(std::move(inbox)),
      promise_(std::move(promise)),
      channel_(std::move(channel)),
      method_(std::move(method)) {}

MethodResult::~MethodResult() {
  // A plugin that drops the call without answering must not leave its caller waiting for ever.
  std::lock_guard lock(mutex_);
  if (answered_ || !promise_) return;
  answered_ = true;
  // The promise leaves the optional under the lock, so a racing answer and destructor cannot both
  // post a completion.
  auto promise = std::move(*promise_);
  promise_.reset();
  // The promise moves into the post: no copy stays on the plugin's thread, so the future's state (and
  // the error it comes to hold) is only ever released on the UI thread.
  inbox_->post([promise = std::move(promise), channel = channel_, method = method_]() mutable {
    promise.completeError(PlatformException("no_reply", "The plugin did not answer " + method + " on " + channel));
  });
}

void MethodResult::deliver(std::function<void(Promise<Json>&)> fn) {
  std::lock_guard lock(mutex_);
  if (answered_ || !promise_) return;
  answered_ = true;
  auto promise = std::move(*promise_);
  promise_.reset();
  // fn runs later on the loop that owns the inbox, not on the answering thread.
  inbox_->post([promise = std::move(promise), fn = std::move(fn)]() mutable { fn(promise); });
}

void MethodResult::success(Json value) {
  // A too-deep answer reaches the caller as a bad_message error, not as a value.
  if (auto refused = refuseDeep(value, "The plugin's answer nests")) return error(refused->code, refused->message);
  deliver([value = std::move(value)](Promise<Json>& p) mutable { p.complete(std::move(value)); });
}

void MethodResult::error(const std::string& code, const std::string& message, Json details) {
  deliver([code, message, details = std::move(details)](Promise<Json>& p) {
    p.completeError(PlatformException(code, message, details));
  });
}

void MethodResult::notImplemented() {
  deliver([channel = channel_, method = method_](Promise<Json>& p) {
    p.completeError(MissingPluginException(method, channel));
  });
}

void BinaryMessenger::setMethodHandler(const std::string& channel, MethodHandler handler) {
  std::lock_guard lock(mutex_);
  // An empty handler unregisters the channel; a new handler replaces any earlier one.
  if (handler)
    methods_[channel] = std::move(handler);
  else
    methods_.erase(channel);
}

void BinaryMessenger::setStreamHandler(const std::string& channel, StreamHandler handler) {
  std::lock_guard lock(mutex_);
  // Only onListen decides: a handler with just onCancel unregisters the channel.
  if (handler.onListen)
    streams_[channel] = std::move(handler);
  else
    streams_.erase(channel);
}

bool BinaryMessenger::hasMethodHandler(const std::string& channel) const {
  std::lock_guard lock(mutex_);
  return methods_.count(channel) > 0;
}

bool BinaryMessenger::hasStreamHandler(const std::string& channel) const {
  std::lock_guard lock(mutex_);
  return streams_.count(channel) > 0;
}

Future<Json> BinaryMessenger::invokeMethod(const std::string& channel, const std::string& method, Json arguments) {
  MethodHandler handler;
  {
    std::lock_guard lock(mutex_);
    auto it = methods_.find(channel);
    // The copy lets the handler run without mutex_ held, so it can register handlers or make calls
    // without deadlocking on the non-recursive mutex.
    if (it != methods_.end()) handler = it->second;
  }
  // The missing handler is checked first, so a too-deep call to an unknown channel fails with
  // MissingPluginException.
  if (!handler) return Future<Json>::error(MissingPluginException(method, channel));
  if (auto refused = refuseDeep(arguments, "The call's arguments nest")) return Future<Json>::error(*refused);
  Promise<Json> promise;
  auto future = promise.future();
  // The calling thread's loop, so the future completes there even when the plugin answers from
  // another thread.
  auto result = std::make_shared<MethodResult>(EventLoop::current().inbox(), std::move(promise), channel, method);
  try {
    handler(MethodCall{method, std::move(arguments)}, result);
  } catch (const std::exception& e) {
    // A handler that already answered before throwing keeps its first answer; this one is then
    // ignored.
    result->error("plugin_error", e.what());
  }
  return future;
}

namespace {

class PostingSink final : public EventSink {
 public:
  PostingSink(std::shared_ptr<Inbox> inbox, StreamController<Json> controller)
      : inbox_(std::move(inbox)), controller_(std::move(controller)) {}
  void success(Json event) override {
    if (auto refused = refuseDeep(event, "The event nests")) return error(refused->code, refused->message, nullptr);
    inbox_->post([c = controller_, event = std::move(event)]() mutable {
      // Events arriving after the controller closed are dropped.
      if (!c.isClosed()) c.add(std::move(event));
    });
  }
  void error(const std::string& code, const std::string& message, Json details) override {
    inbox_->post([c = controller_, code, message, details = std::move(details)] {
      if (!c.isClosed()) c.addError(std::make_exception_ptr(PlatformException(code, message, details)));
    });
  }
  void endOfStream() override {
    inbox_->post([c = controller_] { c.close(); });
  }

 private:
  std::shared_ptr<Inbox> inbox_;
  StreamController<Json> controller_;
};

}  // namespace

Stream<Json> BinaryMessenger::receiveBroadcastStream(const std::string& channel, Json arguments) {
  auto controller = StreamController<Json>::broadcast();
  auto inbox = EventLoop::current().inbox();
  // The callbacks live in the controller, so they hold it weakly; the sink holds it while the plugin sends.
  auto weak = controller.weakCore();
  // Both callbacks are handed the arguments: the listen one gets its own copy.
  controller.setOnListen([this, channel, arguments, inbox, weak] {
    // A controller already gone by listen time makes the listen a no-op.
    auto core = weak.lock();
    if (!core) return;
    StreamController<Json> c(core);
    StreamHandler handler;
    {
      std::lock_guard lock(mutex_);
      auto it = streams_.find(channel);
      if (it != streams_.end()) handler = it->second;
    }
    // The lookup happens at listen time, so a handler registered after the stream was made but
    // before the listen is still found.
    if (!handler.onListen) {
      c.addError(std::make_exception_ptr(MissingPluginException("listen", channel)));
      return;
    }
    auto failure = handler.onListen(arguments, std::make_shared<PostingSink>(inbox, c));
    // A refused listen reaches listeners as an error event; the stream is not closed.
    if (failure) c.addError(std::make_exception_ptr(*failure));
  });
  // Captures this, so the messenger must outlive the stream; a missing handler or onCancel makes
  // cancelling do nothing.
  controller.setOnCancel([this, channel, arguments = std::move(arguments)] {
    StreamHandler handler;
    {
      std::lock_guard lock(mutex_);
      auto it = streams_.find(channel);
      if (it != streams_.end()) handler = it->second;
    }
    if (handler.onCancel) handler.onCancel(arguments);
  });
  return controller.stream();
}

}  // namespace engine
