#include "app/BLoCs/app_bloc.h"

#include "app/BLoCs/vintrel-firebasebloc/locator.h"
#include "app/developerTools/simple_console_debugging.h"

namespace app {

AppBloc::AppBloc(Environment env) {
  // The steps run in this exact order; nothing started here is awaited.
  setupLocator();
  firebaseBloc = std::make_unique<FirebaseBloc>();
  environment = std::move(env);
  appConfigBloc = std::make_unique<AppConfigBloc>(StreamController<Environment>::broadcast());
  apiBloc = std::make_unique<APIBloc>(*this, environment);
  // Next: formsBloc, submissionBloc, submittedFormsBloc, sitesBloc (each with this container).
  skinBloc = std::make_unique<SkinBloc>();
  themeBloc = std::make_unique<ThemeBloc>(skinBloc->getSkin());
  // Next: dialogBloc, its pending-pop flag false.
  unawaited(firebaseBloc->firebaseCloudMessaging_Listeners());
  databaseBloc = std::make_unique<DatabaseBloc>();
  // Next: uploadsBloc; connectivityBloc with its three flags false.
  auto check = initialiseDB(*databaseBloc);
  unawaited(check);
  simpleConsoleDebugging("AppBloc print initialise DB", currentTrace(),
                         check.isCompleted() ? "database open check done" : "database open check pending");
  loginBloc = std::make_unique<LoginBloc>(*this);
  unawaited(loginBloc->setPrevSession());
  navBloc = std::make_unique<NavBloc>();
  appConfigBloc->setEnviroment();
  statusSubscription_ = loginBloc->statusStream().listen(
      [this](const Status& status) { unawaited(onStatus(status)); },
      [](std::exception_ptr) {
        simpleConsoleDebugging("UserStatusStream", currentTrace(), "Error moving data between blocs.");
      },
      [] { simpleConsoleDebugging("UserStatusStream", currentTrace(), "Page data pushed to main_bloc"); });
  // Next: the link-change listener (log "AppBLoC Connectivity", start submissionBloc.clearCache).
}

AppBloc::~AppBloc() { statusSubscription_.cancel(); }

Future<void> AppBloc::onStatus(Status status) {
  // Every event opens the file (or finds it open) and creates the tables first.
  co_await databaseBloc->setDatabasePath();
  co_await databaseBloc->initialiseDatabase();
  if (status == Status::Authenticated) {
    simpleConsoleDebugging("UserStatusStream", currentTrace(), "Page data received");
    navBloc->setPage(Pages::Forms);
    // Next: pullForms; the sites and submitted forms from their tables or the server; updateStream.
  } else {
    navBloc->setPage(Pages::Login);
  }
  co_return;
}

Future<std::optional<bool>> AppBloc::initialiseDB(DatabaseBloc& database) {
  co_return co_await database.isDatabaseOpen();
}

void AppBloc::dispose() {
  navBloc->dispose();
  apiBloc->dispose();
  loginBloc->dispose();
  firebaseBloc->dispose();
}

}  // namespace app
