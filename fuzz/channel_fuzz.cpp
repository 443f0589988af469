// Sends arbitrary JSON through a method channel and an event channel, as a plugin's answers and
// events reach the App: what arrives must be what was sent, or a refusal, never a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "engine/channels/method_channel.h"
#include "engine/runtime/event_loop.h"
#include "engine/runtime/json.h"

namespace {

using engine::Json;

// One harness for the whole run. A method channel answers each call with its own arguments: as an
// error for the method "fail" and as success otherwise. An event channel's listen stores the sink
// that events are sent through, and its cancel drops it.
struct Harness {
  engine::EventLoop loop{std::make_shared<engine::FakeClock>()};
  engine::BinaryMessenger messenger;
  std::shared_ptr<engine::EventSink> sink;

  Harness() {
    engine::MethodChannel("fuzz/echo", messenger)
        .setMethodCallHandler([](const engine::MethodCall& call, std::shared_ptr<engine::MethodResult> result) {
          if (call.method == "fail")
            result->error("fuzz", "refused", call.arguments);
          else
            result->success(call.arguments);
        });
    engine::EventChannel("fuzz/events", messenger)
        .setStreamHandler(
            {[this](const Json&, std::shared_ptr<engine::EventSink> s) -> std::optional<engine::PlatformException> {
               sink = std::move(s);
               return std::nullopt;
             },
             [this](const Json&) { sink.reset(); }});
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Static, so the loop and the channel handlers are set up once and reused across inputs.
  static Harness h;
  if (size == 0) return 0;
  // The low bit of the first byte picks a failing call, and the remaining bytes are the JSON text;
  // unparsable text is skipped.
  const bool fail = data[0] & 1;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const Json value = engine::tryParseJson(text);
  if (value.is_discarded()) return 0;

  auto answer = engine::MethodChannel("fuzz/echo", h.messenger).invokeMethod(fail ? "fail" : "echo", value);
  Json received;
  bool gotEvent = false;
  auto subscription =
      engine::EventChannel("fuzz/events", h.messenger).receiveBroadcastStream().listen([&](const Json& event) {
        received = event;
        gotEvent = true;
      });
  // Running the loop after listening lets the stream handler store the sink before the value is
  // sent; after cancel, it resets the sink for the next input.
  h.loop.runUntilIdle();
  if (h.sink) h.sink->success(value);
  h.loop.runUntilIdle();
  subscription.cancel();
  h.loop.runUntilIdle();

  // Each failed check aborts: the call must complete, fail exactly when asked, and echo the value,
  // and the event must arrive unchanged.
  if (!answer.isCompleted()) std::abort();
  if (fail != answer.hasError()) std::abort();
  if (!fail && answer.get() != value) std::abort();
  if (!gotEvent || received != value) std::abort();
  return 0;
}
