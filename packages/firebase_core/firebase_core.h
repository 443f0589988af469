#pragma once
#include <string>

#include "engine/channels/binary_messenger.h"
#include "engine/runtime/future.h"
#include "engine/runtime/json.h"
#include "packages/firebase_core/channel.h"

namespace packages {

struct FirebaseApp {  // NOLINT(bugprone-exception-escape): its implicit destructor ends nlohmann::json members, whose
                      // noexcept destructor could throw only bad_alloc from inside the library
  std::string name;
  engine::Json options;  // the settings that configure the app
};

// The core of the analytics and push services; it must be up before either is used.
class Firebase {
 public:
  // Configures the default app from the settings file in the bundle; fails when it is missing.
  static engine::Future<FirebaseApp> initializeApp(engine::BinaryMessenger& messenger);

  static constexpr const char* kChannel = kFirebaseCoreChannel;
};

}  // namespace packages
