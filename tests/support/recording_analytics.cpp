/*
 * Answers the analytics channel from memory. Each incoming method call is appended to the shared
 * state under its mutex, then answered with success, or with the error code stored by failWith.
 * calls() copies the list under the lock, and events() filters that copy down to the arguments of
 * logEvent calls.
 */
#include "tests/support/recording_analytics.h"

#include "engine/channels/method_channel.h"
#include "packages/firebase_analytics/channel.h"

namespace testing_support {

RecordingAnalytics::RecordingAnalytics(engine::PluginRegistrar& registrar) {
  engine::MethodChannel(packages::kFirebaseAnalyticsChannel, registrar.messenger())
      .setMethodCallHandler([state = state_](const engine::MethodCall& call, std::shared_ptr<engine::MethodResult> r) {
        std::lock_guard lock(state->mutex);
        state->calls.push_back(call);
        // The failure code is read under the same lock as the append, so a failWith issued from
        // another thread takes effect on whole calls only.
        if (!state->failure.empty())
          r->error(state->failure, "analytics refused the call");
        else
          r->success();
      });
}

std::vector<engine::MethodCall> RecordingAnalytics::calls() const {
  std::lock_guard lock(state_->mutex);
  return state_->calls;
}

std::vector<engine::Json> RecordingAnalytics::events() const {
  std::vector<engine::Json> out;
  for (const auto& c : calls())
    if (c.method == "logEvent") out.push_back(c.arguments);
  return out;
}

void RecordingAnalytics::failWith(std::string code) {
  std::lock_guard lock(state_->mutex);
  state_->failure = std::move(code);
}

}  // namespace testing_support
