/*
 * Parses a "lat,lon" setting into a Position, and asks the desktop's location service for one
 * while blocking the calling thread. locate runs a private GLib context on the caller's thread,
 * starts the service client and a timer in it, and iterates until the client's callback fires. The
 * timer and cancel() both end the wait by cancelling the one GCancellable the request owns.
 */
#include "plugins/location/geoclue_position.h"

#include <geoclue.h>
#include <gio/gio.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace plugins {

// Example: " 52.5, 13.4" gives latitude 52.5, longitude 13.4 and accuracy 0. "91,0" and "1,2,3"
// give nothing; the second fails because its part "2,3" stops at a comma.
std::optional<Position> parsePositionSetting(const std::string& text) {
  auto comma = text.find(',');
  if (comma == std::string::npos) return std::nullopt;
  auto number = [](const std::string& part) -> std::optional<double> {
    const char* begin = part.c_str();
    char* end = nullptr;
    double v = std::strtod(begin, &end);
    if (end == begin) return std::nullopt;
    while (*end == ' ') ++end;
    // isfinite rejects "inf" and "nan", which strtod accepts.
    if (*end != '\0' || !std::isfinite(v)) return std::nullopt;
    return v;
  };
  auto lat = number(text.substr(0, comma));
  auto lon = number(text.substr(comma + 1));
  if (!lat || !lon || std::fabs(*lat) > 90 || std::fabs(*lon) > 180) return std::nullopt;
  return Position{*lat, *lon, 0};
}

struct GeoClueRequest::Impl {
  // Shared by cancel() and locate's timer; once cancelled it stays cancelled for the life of the
  // request.
  GCancellable* cancellable = g_cancellable_new();
  ~Impl() { g_object_unref(cancellable); }
};

GeoClueRequest::GeoClueRequest() : impl_(std::make_unique<Impl>()) {}
GeoClueRequest::~GeoClueRequest() = default;

void GeoClueRequest::cancel() { g_cancellable_cancel(impl_->cancellable); }

namespace {

struct Outcome {
  GClueSimple* simple = nullptr;
  GError* error = nullptr;
  bool done = false;
  bool timedOut = false;
};

void onReady(GObject*, GAsyncResult* res, gpointer data) {
  auto* out = static_cast<Outcome*>(data);
  out->simple = gclue_simple_new_finish(res, &out->error);
  out->done = true;
}

}  // namespace

Position GeoClueRequest::locate(std::chrono::milliseconds timeout) {
  // A context of this thread's own, so the request never depends on a main loop elsewhere.
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  Outcome out;
  // The time-out cancels the same way a shutdown does; the service's answer then never arrives.
  GCancellable* cancellable = impl_->cancellable;
  // A zero or negative time-out becomes 1 ms, so the timer still fires and the wait still ends.
  GSource* timer = g_timeout_source_new(guint(std::max<int64_t>(1, timeout.count())));
  struct TimerData {
    GCancellable* cancellable;
    Outcome* out;
  } timerData{cancellable, &out};
  g_source_set_callback(
      timer,
      [](gpointer p) -> gboolean {
        auto* d = static_cast<TimerData*>(p);
        d->out->timedOut = true;
        g_cancellable_cancel(d->cancellable);
        return G_SOURCE_REMOVE;
      },
      &timerData, nullptr);
  g_source_attach(timer, context);
  // onReady sets done, and the loop below blocks in this context until it runs, whether the client
  // was made, failed or was cancelled.
  gclue_simple_new("quorvane", GCLUE_ACCURACY_LEVEL_EXACT, cancellable, onReady, &out);
  while (!out.done) g_main_context_iteration(context, TRUE);
  // Removed before timerData, which lives on this stack frame, goes out of scope, so its callback
  // can no longer run.
  g_source_destroy(timer);
  g_source_unref(timer);

  std::string failure;
  Position position;
  // A client is used even if the timer also fired; only without one does the time-out text come
  // before the service's own error message.
  if (out.simple) {
    GClueLocation* location = gclue_simple_get_location(out.simple);
    if (location) {
      position.latitude = gclue_location_get_latitude(location);
      position.longitude = gclue_location_get_longitude(location);
      position.accuracy = gclue_location_get_accuracy(location);
    } else {
      failure = "the location service gave no position";
    }
    g_object_unref(out.simple);
  } else if (out.timedOut) {
    failure = "the location service did not answer within " + std::to_string(timeout.count()) + " ms";
  } else {
    failure = out.error ? out.error->message : "the location service failed";
  }
  if (out.error) g_error_free(out.error);
  // Let the cancelled D-Bus calls finish inside this context before it goes.
  while (g_main_context_pending(context)) g_main_context_iteration(context, FALSE);
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  if (!failure.empty()) throw std::runtime_error("location unavailable: " + failure);
  return position;
}

}  // namespace plugins
