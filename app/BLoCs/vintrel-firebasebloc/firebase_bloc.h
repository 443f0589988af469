#pragma once
#include <optional>
#include <string>

#include "app/BLoCs/bloc.h"
#include "app/prelude.h"
#include "packages/firebase_messaging/firebase_messaging.h"

namespace app {

// Push messaging: notification permission, the device's push token and foreground messages.
// The token is never printed or logged.
class FirebaseBloc : public Bloc {
 public:
  explicit FirebaseBloc(engine::BinaryMessenger& messenger) : firebaseMessaging_(messenger) {}
  ~FirebaseBloc() override { messageSubscription_.cancel(); }
  FirebaseBloc(const FirebaseBloc&) = delete;
  FirebaseBloc& operator=(const FirebaseBloc&) = delete;

  // Installs the listeners; the permission request and the token fetch may still be running.
  Future<void> firebaseCloudMessaging_Listeners();
  // Starts the permission request; when it completes, however answered, fetches the token.
  void iOS_Permission();

  const std::string& getToken() const { return token_; }
  Stream<std::string> tokenStream() const { return tokenStream_.stream(); }
  // The "workorder_id" of each foreground message (none when the message has none).
  Stream<std::optional<std::string>> messageStream() const { return messageStream_.stream(); }
  void dispose() override;

 private:
  Future<void> requestPermissionThenToken();

  std::string token_;
  StreamController<std::string> tokenStream_ = StreamController<std::string>::broadcast();
  StreamController<std::optional<std::string>> messageStream_ =
      StreamController<std::optional<std::string>>::broadcast();
  packages::FirebaseMessaging firebaseMessaging_;
  StreamSubscription messageSubscription_;
};

}  // namespace app
