// A form queued while offline is sent at the next start when the device is online: the link
// plugin reports the link as it is when the app starts listening, and that report retries the
// queue once the restored session has opened the database.
#include <gtest/gtest.h>

#include "app/BLoCs/app_bloc.h"
#include "app/BLoCs/vintrel-firebasebloc/locator.h"
#include "app/dataTypes/cached_submission.h"
#include "host/app_delegate.h"
#include "tests/support/service_fixture.h"

namespace {

struct Restart {
  const char* name;
  const char* link;  // as the forced link setting has it at the second start
  bool sent;
};

class StartUpQueueTest : public testing_support::ServiceTest, public testing::WithParamInterface<Restart> {
 protected:
  void SetUp() override {
    hostPlugins = true;  // the real link plugin, forced by its setting
    settings.connectivity = "none";
    ServiceTest::SetUp();
  }
  packages::Database database() { return *appBloc->databaseBloc->getDatabase(); }
  size_t queued() { return await(app::PendingSubmissionData::getPendingSubmissions(database())).size(); }
  // The app ends and starts again on the same data directory, with plugins as a new process has
  // them (the database plugin keeps its connections for its life).
  void restart() {
    appBloc->dispose();
    settle();
    appBloc.reset();
    settle();
    registry.reset();
    registry = std::make_unique<engine::PluginRegistry>(messenger);
    host::registerPlugins(*registry, settings);
    app::locator.reset();
    startApp();
  }
};

TEST_P(StartUpQueueTest, AFormQueuedOfflineIsSentAtTheNextStartOnlyWhenOnline) {
  auto& first = startApp();
  ASSERT_TRUE(signIn(first));
  queueFireDoorForm(first, "Level 2", "2026-12-16T10:15:00.000");
  settle();
  const size_t before = server->submissions().size();
  ASSERT_EQ(queued(), 1u);

  settings.connectivity = GetParam().link;
  restart();
  // The stored session is restored, with no link change at all.
  ASSERT_TRUE(pumpUntil([&] {
    return appBloc->loginBloc->getStatus() == app::Status::Authenticated && appBloc->databaseBloc->getDatabase();
  })) << (appBloc->loginBloc->getStatus() ? app::toString(*appBloc->loginBloc->getStatus()) : "no status")
      << " " << (appBloc->loginBloc->getSessionDetails() ? "session" : "no session");
  if (GetParam().sent) {
    ASSERT_TRUE(pumpUntil([&] { return queued() == 0 && server->submissions().size() == before + 1; }))
        << "queued " << queued();
    EXPECT_EQ(server->submissions().back().payload["submit_time"], "2026-12-16T10:15:00.000");
  } else {
    settle();
    settle();
    EXPECT_EQ(queued(), 1u);
    EXPECT_EQ(server->submissions().size(), before);
  }
}

INSTANTIATE_TEST_SUITE_P(Links, StartUpQueueTest,
                         testing::Values(Restart{"OnWifi", "wifi", true}, Restart{"OnMobile", "mobile", true},
                                         Restart{"Offline", "none", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
