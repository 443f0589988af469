#include "app/BLoCs/app_bloc.h"

#include <utility>

#include "app/BLoCs/vintrel-firebasebloc/locator.h"
#include "app/dataTypes/site_data.h"
#include "app/dataTypes/submitted_form_data.h"
#include "app/developerTools/simple_console_debugging.h"
#include "packages/connectivity/connectivity.h"

namespace app {

AppBloc::AppBloc(engine::BinaryMessenger& messenger, Environment env, const RunServices& services)
    : messenger_(messenger) {
  // The steps run in this exact order; nothing started here is awaited.
  registeredAnalytics_ = setupLocator(messenger_);
  firebaseBloc = std::make_unique<FirebaseBloc>(messenger_);
  environment = std::move(env);
  appConfigBloc = std::make_unique<AppConfigBloc>(StreamController<Environment>::broadcast());
  apiBloc = std::make_unique<APIBloc>(*this, environment, packages::http::Client(services.transport), services.assets);
  formsBloc = std::make_unique<FormsBloc>(*this);
  submissionBloc = std::make_unique<SubmissionBloc>(*this);
  submittedFormsBloc = std::make_unique<SubmittedFormsBloc>(*this);
  sitesBloc = std::make_unique<SitesBloc>(*this);
  skinBloc = std::make_unique<SkinBloc>();
  themeBloc = std::make_unique<ThemeBloc>(skinBloc->getSkin());
  dialogBloc = std::make_unique<DialogBloc>(false);
  unawaited(firebaseBloc->firebaseCloudMessaging_Listeners());
  databaseBloc = std::make_unique<DatabaseBloc>(messenger_);
  uploadsBloc = std::make_unique<UploadsBloc>(messenger_);
  connectivityBloc =
      std::make_unique<ConnectivityBloc>(messenger_, false, false, false, services.probeHost, services.resolver);
  auto check = initialiseDB(*databaseBloc);
  unawaited(check);
  simpleConsoleDebugging("AppBloc print initialise DB", currentTrace(),
                         check.isCompleted() ? "database open check done" : "database open check pending");
  loginBloc = std::make_unique<LoginBloc>(*this);
  apiBloc->setSessionHeaderSource(loginBloc.get());
  unawaited(loginBloc->setPrevSession());
  navBloc = std::make_unique<NavBloc>();
  appConfigBloc->setEnviroment();
  statusSubscription_ = loginBloc->statusStream().listen(
      [this](const Status& status) { queueStatus(status); },
      [](const std::exception_ptr&) {
        simpleConsoleDebugging("UserStatusStream", currentTrace(), "Error moving data between blocs.");
      },
      [] { simpleConsoleDebugging("UserStatusStream", currentTrace(), "Page data pushed to main_bloc"); });
  // Every change of the device's link, also to none, and the link the plugin reports when the
  // listening starts, retry the submission queue. Without a session nothing could be sent: the
  // next sign-in retries instead; so does the handling of the signed-in status when the report
  // comes before it has opened the database.
  linkSubscription_ = packages::Connectivity(messenger_)
                          .onConnectivityChanged()
                          .listen([this](const packages::ConnectivityResult& link) {
                            simpleConsoleDebugging("AppBLoC Connectivity", currentTrace(),
                                                   "Connection Status has Changed:", packages::connectivityName(link));
                            if (loginBloc->getStatus() != Status::Authenticated || !databaseBloc->getDatabase()) {
                              retryQueueOnSignIn_ = true;
                              return;
                            }
                            unawaited(submissionBloc->clearCache());
                          });
  // The upload list is emptied when a form is opened (the one before was left), at a confirmed
  // sign-out and at another user's sign-in: the copies no queued row names are then of no use.
  uploadsSubscription_ = uploadsBloc->imageUploadStatusStream().listen([this](const ImageUploadStatus& status) {
    if (status == ImageUploadStatus::UploadComplete) unawaited(submissionBloc->removeUnnamedFiles());
  });
  // The server has ended the session: the sign-in service asks the user to sign in again, and
  // the queue that waits meanwhile is sent once they have.
  authSubscription_ = apiBloc->authStream().listen([this](const bool& valid) {
    if (!valid) loginBloc->sessionEnded();
  });
}

AppBloc::~AppBloc() {
  // The fields go in reverse order, the sign-in service before the REST client: the client must
  // not be left holding the source of its headers.
  apiBloc->setSessionHeaderSource(nullptr);
  statusSubscription_.cancel();
  linkSubscription_.cancel();
  uploadsSubscription_.cancel();
  authSubscription_.cancel();
  // The registration names this container's messenger: it goes with the container that made it.
  if (registeredAnalytics_) releaseLocator();
}

void AppBloc::queueStatus(Status status) {
  pendingStatuses_.push_back(status);
  if (!handlingStatuses_) unawaited(handleQueuedStatuses());
}

Future<void> AppBloc::handleQueuedStatuses() {
  const auto alive = lifetime();
  handlingStatuses_ = true;
  while (!pendingStatuses_.empty()) {
    const Status status = pendingStatuses_.front();
    pendingStatuses_.pop_front();
    try {
      co_await onStatus(status);
    } catch (...) {
      if (alive)
        simpleConsoleDebugging("UserStatusStream", currentTrace(), engine::describeException(std::current_exception()));
    }
    if (!alive) co_return;
  }
  handlingStatuses_ = false;
}

Future<void> AppBloc::onStatus(Status status) {
  // Every event opens the file (or finds it open) and creates the tables first. Once the container
  // has gone, the handling ends where it is.
  const auto alive = lifetime();
  co_await databaseBloc->setDatabasePath();
  if (!alive) co_return;
  co_await databaseBloc->initialiseDatabase();
  if (!alive) co_return;
  if (status == Status::Authenticated) {
    simpleConsoleDebugging("UserStatusStream", currentTrace(), "Page data received");
    navBloc->setPage(Pages::Forms);
    unawaited(formsBloc->pullForms());
    // Both are taken: a sign-in after an ended session and a link report that found no session
    // each call for one run.
    const bool queueRetry = loginBloc->takeQueueRetry();
    if (std::exchange(retryQueueOnSignIn_, false) || queueRetry) unawaited(submissionBloc->clearCache());
    const auto database = databaseBloc->getDatabase().value_or(packages::Database());
    const bool sitesStored = co_await SiteData::checkTableExists(database);
    if (!alive) co_return;
    if (!sitesStored) {
      simpleConsoleDebugging("Sites Persistence", currentTrace(), "Sites Table Does not exist yet");
      unawaited(sitesBloc->populateSites());
    } else {
      auto sites = co_await SiteData::getSitesFromDB(database);
      if (!alive) co_return;
      sitesBloc->setSites(std::move(sites));
    }
    const bool submittedStored = co_await SubmittedFormData::checkTableExists(database);
    if (!alive) co_return;
    if (!submittedStored) {
      simpleConsoleDebugging("Submitted Forms Persistence", currentTrace(), "Submitted Forms Table Does not exist yet");
      unawaited(submittedFormsBloc->pullSubmittedForms());
    } else {
      auto submitted = co_await SubmittedFormData::getSubmittedForms(database);
      if (!alive) co_return;
      submittedFormsBloc->setForms(std::move(submitted));
    }
    unawaited(submittedFormsBloc->updateStream());
    // Copies left by an earlier run (a form left open, a crash) that no queued row names.
    unawaited(submissionBloc->removeUnnamedFiles());
  } else {
    // The upload list is not emptied here: a session the server ended leaves the open form with
    // its photos until it is finished or discarded. A confirmed sign-out and another user's
    // sign-in empty it themselves.
    navBloc->setPage(Pages::Login);
  }
  co_return;
}

Future<std::optional<bool>> AppBloc::initialiseDB(DatabaseBloc& database) { return database.isDatabaseOpen(); }

void AppBloc::dispose() {
  navBloc->dispose();
  apiBloc->dispose();
  loginBloc->dispose();
  firebaseBloc->dispose();
}

}  // namespace app
