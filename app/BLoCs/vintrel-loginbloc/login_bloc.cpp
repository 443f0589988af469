#include "app/BLoCs/vintrel-loginbloc/login_bloc.h"

#include <stdexcept>

#include "app/BLoCs/app_bloc.h"
#include "app/BLoCs/vintrel-firebasebloc/firebase_analytics.h"
#include "app/BLoCs/vintrel-firebasebloc/locator.h"
#include "app/dataTypes/cached_submission.h"
#include "app/developerTools/simple_console_debugging.h"
#include "packages/secure_storage/secure_storage.h"
#include "packages/shared_preferences/shared_preferences.h"

namespace app {

std::string toString(Status status) {
  switch (status) {
    case Status::LoggedOut:
      return "Status.LoggedOut";
    case Status::Authenticating:
      return "Status.Authenticating";
    case Status::Authenticated:
      return "Status.Authenticated";
  }
  return "Status.?";
}

void LoginBloc::setStatus(Status status) {
  ++statusChanges_;
  status_ = status;
  statusController_.add(status);
}

packages::http::Headers LoginBloc::sessionHeaders() const {
  const std::optional<std::string> userId = session_ ? session_->userId() : std::nullopt;
  const std::optional<std::string> token = session_ ? session_->token() : std::nullopt;
  if (!userId || !token) throw std::runtime_error("No signed-in session");
  return {{"user-id", *userId}, {"authorization", *token}};
}

Future<bool> LoginBloc::signIn(std::string identifier, std::string password, ReplaceUserQuestion askFirst) {
  const auto alive = lifetime();
  setStatus(Status::Authenticating);
  SessionData session;
  try {
    // A failed request (no answer, or an answer the client refuses) ends here with false; the
    // client has already reported it, and neither body is ever shown: they carry secrets.
    auto response = co_await container_.apiBloc->signInAPI(identifier, std::move(password));
    if (!alive) co_return false;
    Json body = engine::tryParseJson(response.body);
    if (!body.is_object()) co_return false;
    if (auto it = body.find("error"); it != body.end() && !it->is_null()) co_return false;
    session = SessionData::fromJson(body);
  } catch (const std::exception&) {
    co_return false;
  }
  if (endedUserId_ && session.userId() != endedUserId_) {
    // Another user: what the previous user left on the device (their queue above all) is not
    // theirs to see or send, and goes only once the user has agreed to lose the unsent forms.
    std::optional<size_t> unsent;
    try {
      auto counting = unsentForms();
      unsent = co_await counting;
    } catch (const std::exception& e) {
      simpleConsoleDebugging("Sign-in", currentTrace(), "the previous user's queue could not be read", e.what());
    }
    if (!alive) co_return false;
    if (!unsent) {
      setStatus(Status::LoggedOut);
      co_return false;
    }
    if (*unsent > 0) {
      bool anyway = false;
      if (askFirst) {
        const auto& previous = session_.value_or(SessionData());
        auto asked = askFirst(*unsent, previous.firstName().value_or("") + " " + previous.lastName().value_or(""));
        anyway = co_await asked;
      }
      if (!alive) co_return false;
      if (!anyway) {
        setStatus(Status::LoggedOut);
        co_return false;
      }
    }
    container_.uploadsBloc->clearFiles();
    container_.databaseBloc->clearData();
    container_.submittedFormsBloc->clearBloc();
    try {
      auto prefs = co_await packages::SharedPreferences::getInstance(container_.messenger());
      co_await prefs->clear();
    } catch (const std::exception& e) {
      simpleConsoleDebugging("Sign-in", currentTrace(), "the previous user's preferences were not cleared", e.what());
    }
    if (!alive) co_return false;
  }
  if (endedUserId_) queueRetryDue_ = true;
  endedUserId_.reset();
  setSession(session);
  setStatus(Status::Authenticated);
  unawaited(SessionData().persistSession(container_.messenger(), session));

  auto analytics = locator.get<AnalyticsService>();
  simpleConsoleDebugging("logLoging", currentTrace(), "prelog");
  co_await analytics->firebaseUserTracking(identifier);
  co_await analytics->logLogin();
  if (!alive) co_return false;
  simpleConsoleDebugging("logLoging", currentTrace(), "postlog");
  co_return true;
}

Future<bool> LoginBloc::setPrevSession() {
  // The restore reads the stores, which takes a while; a sign-in or sign-out meanwhile is newer than
  // what was stored, so from then on the restore publishes and replaces nothing.
  const auto alive = lifetime();
  size_t seen = statusChanges_;
  // A service that has gone meanwhile counts as overtaken: nothing is published.
  auto overtaken = [&] { return !alive || statusChanges_ != seen; };
  auto publish = [&](Status status) {
    setStatus(status);
    seen = statusChanges_;
  };
  auto prefs = co_await packages::SharedPreferences::getInstance(container_.messenger());
  if (!alive) co_return false;
  auto session = co_await SessionData().getPrevSession(container_.messenger());
  if (overtaken()) co_return false;
  session_ = std::move(session);
  // A session kept without its token was ended by the server: its user must sign in again.
  if (session_ && !session_->token()) {
    endedUserId_ = session_->userId().value_or("");
  } else if (session_) {
    publish(Status::Authenticated);
  }
  if (!prefs->containsKey(UserData::kPreferenceKey)) co_return false;
  std::optional<UserData> profile;
  try {
    profile = co_await UserData().loadPrevProfile(container_.messenger());
  } catch (const std::exception&) {
  }
  if (overtaken()) co_return false;
  if (!profile) {
    publish(Status::LoggedOut);
    co_return false;
  }
  user_ = std::move(profile);
  publish(Status::Authenticated);
  co_return true;
}

void LoginBloc::sessionEnded() {
  if (status_ != Status::Authenticated || !session_ || !session_->token()) return;
  simpleConsoleDebugging("Session", currentTrace(), "the server no longer knows the session; sign-in needed");
  endedUserId_ = session_->userId().value_or("");
  session_ = session_->withoutToken();
  unawaited(SessionData().persistSession(container_.messenger(), *session_));
  setStatus(Status::LoggedOut);
}

Future<std::optional<size_t>> LoginBloc::unsentForms() {
  // After a restart the database opens with the first status event; the sign-in may come first.
  const auto alive = lifetime();
  auto opening = container_.databaseBloc->setDatabasePath();
  co_await opening;
  if (!alive) co_return std::nullopt;
  auto tables = container_.databaseBloc->initialiseDatabase();
  co_await tables;
  if (!alive) co_return std::nullopt;
  const auto& database = container_.databaseBloc->getDatabase();
  if (!database) co_return std::nullopt;
  auto reading = PendingSubmissionData::getPendingSubmissions(*database);
  const auto rows = co_await reading;
  co_return rows.size();
}

Future<bool> LoginBloc::signOut() {
  endedUserId_.reset();
  // The form that was being filled in goes with the session: its copies are of no use now.
  container_.uploadsBloc->clearFiles();
  setStatus(Status::LoggedOut);
  const auto alive = lifetime();
  auto prefs = co_await packages::SharedPreferences::getInstance(container_.messenger());
  if (!alive) co_return false;
  co_await prefs->clear();
  if (!alive) co_return false;
  co_await packages::SecureStorage(container_.messenger()).deleteEntry(SessionData::kStorageEntry);
  if (!alive) co_return false;
  setSession(SessionData());
  unawaited(SessionData().clearSession());
  co_return true;
}

AnalyticsUser analyticsUser(const LoginBloc& login) {
  const auto session = login.getSessionDetails().value_or(SessionData());
  // `.value()` is the check (see the declaration).
  // NOLINTBEGIN(bugprone-unchecked-optional-access)
  return {session.userId().value(), session.accountName().value(),
          session.firstName().value() + " " + session.lastName().value()};
  // NOLINTEND(bugprone-unchecked-optional-access)
}

}  // namespace app
