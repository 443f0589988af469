#pragma once
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "app/BLoCs/bloc.h"
#include "app/BLoCs/vintrel-loginbloc/session_data.h"
#include "app/BLoCs/vintrel-loginbloc/session_header_source.h"
#include "app/BLoCs/vintrel-loginbloc/user_data.h"
#include "app/prelude.h"

namespace app {

class AppBloc;

enum class Status { LoggedOut, Authenticating, Authenticated };

// "Status.Authenticated" and so on.
std::string toString(Status status);

// Sign-in, the session and the stored profile. The password is handed to the API client and
// kept nowhere here.
class LoginBloc : public Bloc, public SessionHeaderSource {
 public:
  explicit LoginBloc(AppBloc& container) : container_(container) {}

  const std::optional<Status>& getStatus() const { return status_; }
  // Stores and publishes, also when the status does not change.
  void setStatus(Status status);
  const std::optional<SessionData>& getSessionDetails() const { return session_; }
  void setSession(SessionData session) { session_ = std::move(session); }
  const std::optional<UserData>& userDetails() const { return user_; }
  Stream<Status> statusStream() const { return statusController_.stream(); }
  packages::http::Headers sessionHeaders() const override;

  // Asked before another user's sign-in deletes the forms the user whose session ended left
  // unsent: how many there are and whose they are; true goes on. No question counts as a no.
  using ReplaceUserQuestion = std::function<Future<bool>(size_t unsent, std::string previousUser)>;

  // Another user's sign-in after an ended session deletes what the previous user left, after
  // asking `askFirst` when forms of theirs wait to be sent. Declined, or when the queue cannot be
  // read, nothing is deleted, nobody is signed in, LoggedOut is published and it answers false.
  Future<bool> signIn(std::string identifier, std::string password, ReplaceUserQuestion askFirst = {});
  Future<bool> signOut();
  Future<bool> setPrevSession();

  // The server no longer knows the session's token. While signed in: the session keeps its names
  // but loses its token (also in the credential store, so a restart does not restore it),
  // LoggedOut is published and the sign-in screen says why. Nothing local is deleted: signing in
  // again as the same user keeps the queued forms; another user's sign-in deletes the local data
  // first, as a sign-out would.
  void sessionEnded();
  // Since a session ended, until the next successful sign-in or sign-out.
  bool hasEndedSession() const { return endedUserId_.has_value(); }
  // True once after a sign-in that followed an ended session: the forms queued meanwhile wait to
  // be sent.
  bool takeQueueRetry() { return std::exchange(queueRetryDue_, false); }
  void dispose() override { statusController_.close(); }

 private:
  // How many forms wait in the queue; none when the queue cannot be read.
  Future<std::optional<size_t>> unsentForms();

  AppBloc& container_;
  std::optional<Status> status_;
  size_t statusChanges_ = 0;  // every setStatus, so a slow restore can tell it was overtaken
  std::optional<SessionData> session_;
  std::optional<UserData> user_;
  std::optional<std::string> endedUserId_;  // whose session ended
  bool queueRetryDue_ = false;
  StreamController<Status> statusController_ = StreamController<Status>::broadcast();
};

// The signed-in user as the analytics events name them (the full name is first and last name).
// A session without one of these names fails with the optional's error: a signed-in session
// always has them.
struct AnalyticsUser {
  std::string id, account, name;
};
AnalyticsUser analyticsUser(const LoginBloc& login);

}  // namespace app
