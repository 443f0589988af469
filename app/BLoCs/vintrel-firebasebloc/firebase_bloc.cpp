/*
 * Connects push messaging to the app. Permission and token are fetched without waiting, and
 * foreground messages are turned into their optional "workorder_id" on messageStream. A fetched
 * token is kept and published on tokenStream. dispose closes both streams, after which adds are
 * skipped.
 */
#include "app/BLoCs/vintrel-firebasebloc/firebase_bloc.h"

#include "app/developerTools/simple_console_debugging.h"

namespace app {

Future<void> FirebaseBloc::firebaseCloudMessaging_Listeners() {
  // The Linux host asks as the iOS app does: permission first, then the token.
  iOS_Permission();
  simpleConsoleDebugging("BLoC", currentTrace(), "FIREBASE tokensetup recieved");
  // Cancelling first means repeated calls never stack listeners, so each message is published
  // once.
  messageSubscription_.cancel();
  // A plain stream listener, not a coroutine.
  // NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters)
  messageSubscription_ = firebaseMessaging_.onMessage().listen([this](const packages::RemoteMessage& message) {
    print(textForm(message.data));
    simpleConsoleDebugging("BLoC", currentTrace(), "FIREBASE message recieved");
    std::optional<std::string> workOrder;
    // A non-string id is passed on as its JSON text, so a number 42 gives "42". A missing key or a
    // null gives none.
    if (auto it = message.data.find("workorder_id"); it != message.data.end() && !it->is_null())
      workOrder = it->is_string() ? it->get<std::string>() : it->dump();
    if (!messageStream_.isClosed()) messageStream_.add(workOrder);
  });
  co_return;
}

void FirebaseBloc::iOS_Permission() { unawaited(requestPermissionThenToken()); }

Future<void> FirebaseBloc::requestPermissionThenToken() {
  const auto alive = lifetime();
  packages::PermissionOptions options;  // alerts, badges and sounds only
  co_await firebaseMessaging_.requestPermission(options);
  // Each await can outlast the bloc; after it is gone, nothing is stored or published. A missing
  // token is neither kept nor published.
  if (!alive) co_return;
  auto token = co_await firebaseMessaging_.getToken();
  if (!alive || !token) co_return;
  token_ = *token;
  if (!tokenStream_.isClosed()) tokenStream_.add(*token);
}

void FirebaseBloc::dispose() {
  tokenStream_.close();
  messageStream_.close();
}

}  // namespace app
