#pragma once
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "app/BLoCs/app_config_bloc.h"
#include "app/BLoCs/bloc.h"
#include "app/BLoCs/database_bloc.h"
#include "app/BLoCs/dialog_bloc.h"
#include "app/BLoCs/forms_bloc.h"
#include "app/BLoCs/navigation_bloc.h"
#include "app/BLoCs/run_services.h"
#include "app/BLoCs/sites_bloc.h"
#include "app/BLoCs/skin_bloc.h"
#include "app/BLoCs/submission_bloc.h"
#include "app/BLoCs/submitted_forms_bloc.h"
#include "app/BLoCs/theme_bloc.h"
#include "app/BLoCs/uploads_bloc.h"
#include "app/BLoCs/vintrel-apibloc/api_bloc.h"
#include "app/BLoCs/vintrel-connectivitybloc/connectivity_bloc.h"
#include "app/BLoCs/vintrel-firebasebloc/firebase_bloc.h"
#include "app/BLoCs/vintrel-loginbloc/login_bloc.h"
#include "app/dataTypes/environment.h"
#include "app/prelude.h"
#include "engine/channels/binary_messenger.h"
#include "engine/runtime/settings.h"

namespace app {

// The service container: one per run. It creates every service in a fixed order, starts their
// start-up work without waiting, and drives the app from the sign-in status stream. The services
// reach the platform through the run's messenger, which the container is given and outlives, and the
// network and the assets through the run's services, which they share.
class AppBloc : public Bloc {
 public:
  AppBloc(engine::BinaryMessenger& messenger, Environment environment, const RunServices& services);
  ~AppBloc() override;
  AppBloc(const AppBloc&) = delete;
  AppBloc& operator=(const AppBloc&) = delete;

  // Disposes the navigation, API, sign-in and push services (closing their streams); the others
  // live on untouched.
  void dispose() override;

  // Set once by the constructor, never replaced; in the container's field order.
  std::unique_ptr<FirebaseBloc> firebaseBloc;
  std::unique_ptr<AppConfigBloc> appConfigBloc;
  std::unique_ptr<NavBloc> navBloc;
  std::unique_ptr<APIBloc> apiBloc;
  std::unique_ptr<LoginBloc> loginBloc;
  std::unique_ptr<FormsBloc> formsBloc;
  std::unique_ptr<SitesBloc> sitesBloc;
  std::unique_ptr<SubmissionBloc> submissionBloc;
  std::unique_ptr<SubmittedFormsBloc> submittedFormsBloc;
  std::unique_ptr<SkinBloc> skinBloc;
  std::unique_ptr<ThemeBloc> themeBloc;
  std::unique_ptr<DialogBloc> dialogBloc;
  std::unique_ptr<DatabaseBloc> databaseBloc;
  std::unique_ptr<UploadsBloc> uploadsBloc;
  std::unique_ptr<ConnectivityBloc> connectivityBloc;
  Environment environment;

  // The channels the services talk to the plugins on.
  engine::BinaryMessenger& messenger() const { return messenger_; }

  // Waits for the database service's open check and answers the same.
  Future<std::optional<bool>> initialiseDB(DatabaseBloc& database);

 private:
  // Status events are handled one after the other, in the order they came: each handler waits for the
  // database first, and a later event's handler must not finish before an earlier one's (the page
  // would follow the older status).
  void queueStatus(Status status);
  Future<void> handleQueuedStatuses();
  Future<void> onStatus(Status status);

  engine::BinaryMessenger& messenger_;
  std::deque<Status> pendingStatuses_;
  bool handlingStatuses_ = false;
  StreamSubscription statusSubscription_;
  StreamSubscription linkSubscription_;
  StreamSubscription uploadsSubscription_;
  StreamSubscription authSubscription_;
  // This container registered the analytics service (setupLocator) and takes it out when it goes.
  bool registeredAnalytics_ = false;
  // A link report came while nothing could be sent: the next Authenticated status sends the queue.
  bool retryQueueOnSignIn_ = false;
};

}  // namespace app
