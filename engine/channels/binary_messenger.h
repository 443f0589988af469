#pragma once
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "engine/channels/platform_exception.h"
#include "engine/runtime/future.h"
#include "engine/runtime/json.h"
#include "engine/runtime/stream.h"

namespace engine {

struct MethodCall {
  std::string method;
  Json arguments;
};

// The one answer to a method call. Any thread may answer; the caller's future completes
// on its own loop. A second answer is ignored.
class MethodResult {
 public:
  MethodResult(std::shared_ptr<Inbox> inbox, Promise<Json> promise, std::string channel, std::string method);
  ~MethodResult();
  void success(Json value = nullptr);
  void error(const std::string& code, const std::string& message, Json details = nullptr);
  void notImplemented();

 private:
  void deliver(std::function<void(Promise<Json>&)> fn);
  std::mutex mutex_;
  bool answered_ = false;
  std::shared_ptr<Inbox> inbox_;
  std::optional<Promise<Json>> promise_;
  std::string channel_, method_;
};

// The call is the handler's own: a handler that keeps or hands on a large argument moves it.
using MethodHandler = std::function<void(MethodCall, std::shared_ptr<MethodResult>)>;

// Where a plugin sends the events of an event channel; safe from any thread.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void success(Json event) = 0;
  virtual void error(const std::string& code, const std::string& message, Json details = nullptr) = 0;
  virtual void endOfStream() = 0;
};

struct StreamHandler {
  // Returns a failure to refuse the listen.
  std::function<std::optional<PlatformException>(const Json& arguments, std::shared_ptr<EventSink> sink)> onListen;
  std::function<void(const Json& arguments)> onCancel;
};

// Routes a channel name to the handler a plugin registered for it. One per run, owned by whoever
// owns the run (the shell, or a test's fixture); channels and registries are given it.
class BinaryMessenger {
 public:
  BinaryMessenger() = default;
  BinaryMessenger(const BinaryMessenger&) = delete;
  BinaryMessenger& operator=(const BinaryMessenger&) = delete;

  void setMethodHandler(const std::string& channel, MethodHandler handler);
  void setStreamHandler(const std::string& channel, StreamHandler handler);
  bool hasMethodHandler(const std::string& channel) const;
  bool hasStreamHandler(const std::string& channel) const;

  Future<Json> invokeMethod(const std::string& channel, const std::string& method, Json arguments);
  Stream<Json> receiveBroadcastStream(const std::string& channel, Json arguments);

 private:
  mutable std::mutex mutex_;
  std::map<std::string, MethodHandler> methods_;
  std::map<std::string, StreamHandler> streams_;
};

}  // namespace engine
