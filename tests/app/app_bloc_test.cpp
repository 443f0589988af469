#include "app/BLoCs/app_bloc.h"

#include <gtest/gtest.h>

#include "app/BLoCs/vintrel-firebasebloc/firebase_analytics.h"
#include "app/BLoCs/vintrel-firebasebloc/locator.h"
#include "tests/support/service_fixture.h"

namespace {

using app::Pages;
using app::Status;

class AppBlocTest : public testing_support::ServiceTest {
 protected:
  app::AppBloc& start() {
    auto& container = startApp();
    pageSub = container.navBloc->pageStream().listen([this](const Pages& p) { pages.push_back(p); });
    return container;
  }
  void TearDown() override {
    pageSub.cancel();
    ServiceTest::TearDown();
  }
  std::vector<Pages> pages;
  engine::StreamSubscription pageSub;
};

TEST_F(AppBlocTest, TheContainerCreatesTheServicesAndRegistersAnalytics) {
  auto& container = start();
  EXPECT_TRUE(app::locator.isRegistered<app::AnalyticsService>());
  EXPECT_TRUE(container.firebaseBloc && container.appConfigBloc && container.navBloc && container.apiBloc &&
              container.loginBloc && container.skinBloc && container.themeBloc);
  EXPECT_EQ(container.environment.baseApiURL, server->host());
  EXPECT_EQ(container.apiBloc->environment().baseApiURL, server->host());
  // The configuration service holds an Environment with nothing set.
  ASSERT_TRUE(container.appConfigBloc->environment());
  EXPECT_FALSE(container.appConfigBloc->environment()->baseApiURL);
  EXPECT_FALSE(container.appConfigBloc->environment()->environmentName);
  settle();
  EXPECT_TRUE(pages.empty());  // nothing stored: no status, the sign-in page stays
}

// Containers one after the other in one process, as the tests and benchmarks make them, each register
// the analytics service and take it out when they go; the locator is never reset by hand.
TEST_F(AppBlocTest, ContainersOneAfterTheOtherEachRegisterTheirAnalyticsService) {
  for (int round = 0; round < 2; ++round) {
    {
      app::AppBloc container(messenger, app::Environment("Dev", server->host()), services());
      ASSERT_TRUE(app::locator.isRegistered<app::AnalyticsService>()) << round;
      EXPECT_TRUE(app::locator.get<app::AnalyticsService>()) << round;
      settle();
    }
    EXPECT_FALSE(app::locator.isRegistered<app::AnalyticsService>()) << "the container took it out, round " << round;
  }
}

// Two alive at once: the first registers, the second uses that service instead of failing; the
// registration goes with the container that made it, never with the other.
TEST_F(AppBlocTest, ASecondContainerAliveAtOnceUsesTheFirstsAnalyticsService) {
  auto first = std::make_unique<app::AppBloc>(messenger, app::Environment("Dev", server->host()), services());
  const auto service = app::locator.get<app::AnalyticsService>();
  {
    std::unique_ptr<app::AppBloc> second;
    ASSERT_NO_THROW(second =
                        std::make_unique<app::AppBloc>(messenger, app::Environment("Dev", server->host()), services()));
    EXPECT_EQ(app::locator.get<app::AnalyticsService>(), service);
    settle();
  }
  ASSERT_TRUE(app::locator.isRegistered<app::AnalyticsService>()) << "the second did not take the first's out";
  EXPECT_EQ(app::locator.get<app::AnalyticsService>(), service);
  settle();
  first.reset();
  EXPECT_FALSE(app::locator.isRegistered<app::AnalyticsService>());
}

TEST_F(AppBlocTest, EachStatusSwitchesThePageInTheOrderTheyCame) {
  auto& container = start();
  const Status statuses[] = {Status::Authenticated, Status::Authenticating, Status::LoggedOut, Status::Authenticated};
  const std::vector<Pages> expected = {Pages::Forms, Pages::Login, Pages::Login, Pages::Forms};
  // Back to back on a fresh start (a sign-in's "authenticating" and then its "authenticated"): the first
  // handler waits longest, for the database to open, and the pages still follow in order.
  for (Status s : statuses) container.loginBloc->setStatus(s);
  ASSERT_TRUE(pumpUntil([&] { return pages.size() == std::size(statuses); }));
  EXPECT_EQ(pages, expected);
  pages.clear();
  for (size_t i = 0; i < std::size(statuses); ++i) {
    container.loginBloc->setStatus(statuses[i]);
    ASSERT_TRUE(pumpUntil([&] { return pages.size() == i + 1; }));
  }
  EXPECT_EQ(pages, expected);
  EXPECT_EQ(app::toString(Pages::SubmittedForms), "Pages.SubmittedForms");
  EXPECT_EQ(app::toString(Status::Authenticated), "Status.Authenticated");
}

TEST_F(AppBlocTest, ASignInAndASignOutDriveThePages) {
  auto& container = start();
  ASSERT_TRUE(signIn(container));
  ASSERT_TRUE(pumpUntil([&] { return pages.size() == 2; }));
  EXPECT_EQ(pages, (std::vector<Pages>{Pages::Login, Pages::Forms}));
  EXPECT_TRUE(await(container.loginBloc->signOut()));
  ASSERT_TRUE(pumpUntil([&] { return pages.size() == 3; }));
  EXPECT_EQ(pages.back(), Pages::Login);
}

TEST_F(AppBlocTest, DisposeClosesTheNavigationApiSignInAndPushStreams) {
  auto& container = start();
  int closed = 0;
  auto onDone = [&closed] { ++closed; };
  auto s1 = container.apiBloc->authStream().listen([](const bool&) {}, nullptr, onDone);
  auto s2 = container.firebaseBloc->tokenStream().listen([](const std::string&) {}, nullptr, onDone);
  auto s3 = container.firebaseBloc->messageStream().listen([](const std::optional<std::string>&) {}, nullptr, onDone);
  auto s4 = container.appConfigBloc->environmentStream().listen([](const app::Environment&) {}, nullptr, onDone);
  engine::OutputCapture out;
  container.dispose();
  settle();
  EXPECT_EQ(closed, 3);  // not the configuration stream
  EXPECT_TRUE(out.contains("UserStatusStream:: "));
  EXPECT_TRUE(out.contains("Page data pushed to main_bloc: "));
  s4.cancel();
}

}  // namespace
