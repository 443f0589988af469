#pragma once
#include <mutex>
#include <string>
#include <vector>

#include "engine/channels/binary_messenger.h"
#include "engine/channels/plugin_registry.h"

namespace testing_support {

// Stands in for the analytics plugin on its channel and keeps every call it receives.
class RecordingAnalytics {
 public:
  explicit RecordingAnalytics(engine::PluginRegistrar& registrar);
  std::vector<engine::MethodCall> calls() const;
  // The logEvent calls only, as {"name": ..., "parameters": ...}.
  std::vector<engine::Json> events() const;
  // When set, every call is answered with this error code.
  void failWith(std::string code);

 private:
  struct State {
    mutable std::mutex mutex;
    std::vector<engine::MethodCall> calls;
    std::string failure;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace testing_support
