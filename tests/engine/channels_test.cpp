/*
 * Exercises method channels, event channels and the plugin registry over a BinaryMessenger from
 * the loop fixture. Calls are routed by channel name to a handler registered on the same
 * messenger, so a fresh MethodChannel with that name reaches it. Answers arrive as Futures that
 * complete only when the loop runs. Plugin errors come back as PlatformException, unimplemented
 * methods and unregistered names as MissingPluginException, and event sinks feed a stream while it
 * is listened to.
 */
#include <gtest/gtest.h>

#include <thread>

#include "engine/channels/method_channel.h"
#include "engine/channels/plugin_registry.h"
#include "tests/support/loop_fixture.h"

using namespace engine;

namespace {

class ChannelsTest : public testing_support::LoopTest {
 protected:
  // Runs the loop until the future completes, then to idle, so work queued by the completion also
  // runs before the test reads the result.
  template <class T>
  void settle(const Future<T>& f) {
    runUntil([&] { return f.isCompleted(); });
    runIdle();
  }
};

TEST_F(ChannelsTest, MethodCallRoundTripAndPluginError) {
  MethodChannel plugin("test/echo", messenger);
  // The handler dispatches on the method name: "echo" succeeds from a detached thread, "fail"
  // errors at once, and anything else is reported as not implemented.
  plugin.setMethodCallHandler([](const MethodCall& call, std::shared_ptr<MethodResult> result) {
    if (call.method == "echo") {
      // Answer from another thread, as plugins with blocking work do.
      std::thread([call, result] { result->success(Json{{"echo", call.arguments}}); }).detach();
    } else if (call.method == "fail") {
      result->error("bad_thing", "it broke", Json{{"why", 1}});
    } else {
      result->notImplemented();
    }
  });
  auto ok = MethodChannel("test/echo", messenger).invokeMethod("echo", Json{{"a", 1}});
  auto bad = MethodChannel("test/echo", messenger).invokeMethod("fail");
  auto unknown = MethodChannel("test/echo", messenger).invokeMethod("nope");
  // Even the "fail" call, whose handler errors without waiting, is not complete before the loop
  // turns.
  EXPECT_FALSE(bad.isCompleted()) << "answers arrive asynchronously";
  settle(ok);
  settle(bad);
  settle(unknown);
  EXPECT_EQ(ok.get(), (Json{{"echo", {{"a", 1}}}}));
  try {
    bad.get();
    FAIL();
  } catch (const PlatformException& e) {
    EXPECT_EQ(e.code, "bad_thing");
    EXPECT_EQ(e.message, "it broke");
    EXPECT_EQ(e.details, (Json{{"why", 1}}));
  }
  // The handler's notImplemented() reaches the caller as MissingPluginException.
  EXPECT_THROW(unknown.get(), MissingPluginException);
}

TEST_F(ChannelsTest, ACallWithoutAPluginFailsAndDoesNotHang) {
  // No handler is registered under this name. The future must end in an error with code
  // "missing_plugin" and a message naming the channel, rather than staying pending.
  auto f = MethodChannel("nobody/home", messenger).invokeMethod("ping");
  settle(f);
  ASSERT_TRUE(f.hasError());
  try {
    f.get();
  } catch (const PlatformException& e) {
    EXPECT_EQ(e.code, "missing_plugin");
    EXPECT_NE(e.message.find("nobody/home"), std::string::npos);
  }
}

TEST_F(ChannelsTest, APluginThatDropsTheCallFailsIt) {
  // The handler returns without answering its result. The future is still expected to end in error
  // and not wait forever.
  MethodChannel("test/drop", messenger).setMethodCallHandler([](const MethodCall&, std::shared_ptr<MethodResult>) {});
  auto f = MethodChannel("test/drop", messenger).invokeMethod("x");
  settle(f);
  EXPECT_TRUE(f.hasError());
}

TEST_F(ChannelsTest, EventChannelStreamsPluginEventsWhileListened) {
  // Set by the listen handler, so the test can push events. The cancel handler resets it.
  std::shared_ptr<EventSink> sink;
  int cancels = 0;
  std::vector<Json> handedOver;  // the arguments the listen and the cancel were given
  EventChannel("test/events", messenger)
      .setStreamHandler(
          StreamHandler{[&](const Json& arguments, std::shared_ptr<EventSink> s) -> std::optional<PlatformException> {
                          handedOver.push_back(arguments);
                          sink = s;
                          return std::nullopt;
                        },
                        [&](const Json& arguments) {
                          handedOver.push_back(arguments);
                          ++cancels;
                          sink.reset();
                        }});
  // The arguments given here reach both the listen and the cancel handler.
  auto stream = EventChannel("test/events", messenger).receiveBroadcastStream(Json{{"interval", 5}});
  std::vector<Json> seen;
  std::vector<std::string> errors;
  auto sub = stream.listen([&](const Json& v) { seen.push_back(v); },
                           [&](std::exception_ptr e) { errors.push_back(describeException(e)); });
  // The listen handler ran during listen(), before any loop turn.
  ASSERT_TRUE(sink);
  // Events are sent from another thread and joined. They are delivered only when the loop runs, in
  // order. The error goes to the error callback without ending the stream, so "none" still arrives
  // after it.
  std::thread([s = sink] {
    s->success("wifi");
    s->error("E", "lost");
    s->success("none");
  }).join();
  runIdle();
  EXPECT_EQ(seen, (std::vector<Json>{"wifi", "none"}));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "PlatformException(E, lost, null, null)");
  // Cancelling the subscription calls the cancel handler once.
  sub.cancel();
  EXPECT_EQ(cancels, 1);
  const Json arguments = {{"interval", 5}};
  EXPECT_EQ(handedOver, (std::vector<Json>{arguments, arguments}));
}

TEST_F(ChannelsTest, AMessengerReachesOnlyThePluginsRegisteredOnIt) {
  // A second messenger with nothing registered on it.
  BinaryMessenger other;
  MethodChannel("test/echo", messenger)
      .setMethodCallHandler(
          [](const MethodCall& call, std::shared_ptr<MethodResult> result) { result->success(call.method); });
  // A stream handler with no cancel callback.
  EventChannel("test/events", messenger)
      .setStreamHandler(StreamHandler{
          [](const Json&, std::shared_ptr<EventSink>) -> std::optional<PlatformException> { return std::nullopt; },
          {}});
  auto here = MethodChannel("test/echo", messenger).invokeMethod("ping");
  auto there = MethodChannel("test/echo", other).invokeMethod("ping");
  std::vector<std::string> streamErrors;
  auto sub =
      EventChannel("test/events", other)
          .receiveBroadcastStream()
          .listen([](const Json&) {}, [&](std::exception_ptr e) { streamErrors.push_back(describeException(e)); });
  settle(here);
  settle(there);
  EXPECT_EQ(here.get(), "ping");
  EXPECT_THROW(there.get(), MissingPluginException);
  // Listening on the other messenger, which has no stream handler, gives exactly one error.
  EXPECT_EQ(streamErrors.size(), 1u);
  EXPECT_TRUE(messenger.hasMethodHandler("test/echo"));
  EXPECT_FALSE(other.hasMethodHandler("test/echo"));
  EXPECT_FALSE(other.hasStreamHandler("test/events"));
  sub.cancel();
}

// Asking twice for the same name returns the same registrar. registeredPlugins lists each name
// once, in the order it was first asked for.
TEST(PluginRegistryTest, OneRegistrarPerPluginInRegistrationOrder) {
  BinaryMessenger messenger;
  PluginRegistry registry(messenger);
  auto& a = registry.registrarForPlugin("CameraPlugin");
  registry.registrarForPlugin("ConnectivityPlugin");
  EXPECT_EQ(&registry.registrarForPlugin("CameraPlugin"), &a);
  EXPECT_EQ(&a.messenger(), &messenger);
  EXPECT_TRUE(registry.hasPlugin("ConnectivityPlugin"));
  EXPECT_FALSE(registry.hasPlugin("SqflitePlugin"));
  EXPECT_EQ(registry.registeredPlugins(), (std::vector<std::string>{"CameraPlugin", "ConnectivityPlugin"}));
}

}  // namespace
