#pragma once
// The engine facilities every part of the app uses.
#include "engine/runtime/future.h"
#include "engine/runtime/json.h"
#include "engine/runtime/log.h"
#include "engine/runtime/stream.h"
#include "engine/runtime/timer.h"

namespace app {
using engine::Duration;
using engine::Future;
using engine::Json;
using engine::print;
using engine::Promise;
using engine::Stream;
using engine::StreamController;
using engine::StreamSubscription;
using engine::textForm;
using engine::Timer;
using engine::unawaited;
}  // namespace app
