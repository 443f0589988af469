/*
 * Tests for the push-messaging and analytics side of the app, each started through the ServiceTest
 * fixture, which provides the recording server, the analytics plugin recorder and the platform
 * messenger used below. The first test checks the order between the token stream and sign-in: a
 * sign-in made before the token arrives sends an empty token, and a later sign-in sends the token.
 * The other tests feed foreground messages through a platform event channel, compare every
 * analytics event the service logs by name and parameters, and drive the route observer directly
 * to see which route changes become screen reports. Failures are injected into the analytics
 * recorder to check that they surface as an error text or as printed output.
 */
#include <gtest/gtest.h>

#include "app/BLoCs/app_bloc.h"
#include "app/BLoCs/vintrel-firebasebloc/firebase_analytics.h"
#include "app/BLoCs/vintrel-firebasebloc/locator.h"
#include "engine/channels/method_channel.h"
#include "tests/support/service_fixture.h"

namespace {

class FirebaseBlocTest : public testing_support::ServiceTest {};

TEST_F(FirebaseBlocTest, TheTokenArrivesAfterThePermissionAndAnEarlySignInSendsNone) {
  // The token check comes straight after startApp, before anything is pumped, so it sees the state
  // an early sign-in body is built from.
  auto& container = startApp();
  // The push service has not answered yet when the sign-in body is built.
  EXPECT_EQ(container.firebaseBloc->getToken(), "");
  std::vector<std::string> tokens;
  // The subscription is made before sign-in so it catches the token's single emission; the check
  // below needs exactly one value, equal to getToken().
  auto sub = container.firebaseBloc->tokenStream().listen([&](const std::string& t) { tokens.push_back(t); });
  auto user = testing_support::fixtureUser();
  auto signIn = container.loginBloc->signIn(user.email, user.password);
  ASSERT_TRUE(pumpUntilDone(signIn));
  ASSERT_GE(server->requests().size(), 1u);
  // The first recorded request is the sign-in body, and its firebase_token is empty because the
  // token had not yet arrived.
  EXPECT_EQ(engine::Json::parse(server->requests()[0].body)["firebase_token"], "");
  ASSERT_TRUE(pumpUntil([&] { return !tokens.empty(); }));
  EXPECT_EQ(tokens, std::vector<std::string>{container.firebaseBloc->getToken()});

  // Waits for the loads that the first sign-in started, then clears the log so that requests()[0]
  // below is the second sign-in's body.
  waitForSignInLoads(container);
  server->clearLog();
  ASSERT_TRUE(this->signIn(container));
  EXPECT_EQ(engine::Json::parse(server->requests()[0].body)["firebase_token"], container.firebaseBloc->getToken());
  sub.cancel();
}

TEST_F(FirebaseBlocTest, AForegroundMessageGivesItsWorkOrderOrNone) {
  std::shared_ptr<engine::EventSink> sink;
  // The stream handler is registered before startApp, so the app's listen on the message channel
  // reaches it and hands over the sink.
  engine::EventChannel("plugins.vintrel/firebase_messaging/messages", messenger)
      .setStreamHandler({[&sink](const engine::Json&,
                                 std::shared_ptr<engine::EventSink> s) -> std::optional<engine::PlatformException> {
                           sink = s;
                           return std::nullopt;
                         },
                         [](const engine::Json&) {}});
  auto& container = startApp();
  std::vector<std::optional<std::string>> orders;
  auto sub =
      container.firebaseBloc->messageStream().listen([&](const std::optional<std::string>& o) { orders.push_back(o); });
  // The sink exists only once the app has subscribed to the channel; sending before that would
  // have nowhere to go.
  ASSERT_TRUE(pumpUntil([&] { return sink != nullptr; }));
  engine::OutputCapture out;
  // One message carries a workorder_id and one does not, so the stream yields "wo-42" and then
  // nullopt, in that order.
  sink->success({{"data", {{"workorder_id", "wo-42"}}}});
  sink->success({{"data", {{"other", "x"}}}});
  ASSERT_TRUE(pumpUntil([&] { return orders.size() == 2; }));
  EXPECT_EQ(orders, (std::vector<std::optional<std::string>>{"wo-42", std::nullopt}));
  // The printed data map and the two log prefixes must all appear in the captured console output.
  EXPECT_TRUE(out.contains("{workorder_id: wo-42}"));
  EXPECT_TRUE(out.contains("BLoC:: "));
  EXPECT_TRUE(out.contains("FIREBASE message recieved: "));
  sub.cancel();
}

TEST_F(FirebaseBlocTest, AnalyticsEventsCarryTheirExactNamesAndParameters) {
  startApp();
  auto service = app::locator.get<app::AnalyticsService>();
  // The locator returns the same service instance on each get, which the pointer comparison
  // checks.
  EXPECT_EQ(service.get(), app::locator.get<app::AnalyticsService>().get());
  await(service->logManualFormRefresh("u", "acct", "Jo Lee"));
  await(service->logFormStarted("u", "acct", "Jo Lee", "Fire Door", "f-1"));
  await(service->logFormSubmitted("u", "acct", "Jo Lee", "Fire Door", "f-1"));
  await(service->logSubmittedFormReviewed("u", "acct", "Jo Lee", "Fire Door", "f-1"));
  await(service->logLogout("u", "acct", "Jo Lee"));
  await(service->logLogin());
  await(service->firebaseUserTracking("inspector@example.com"));

  // These are the shared parameter sets: the user fields for account events, with formName and
  // formId added for form events.
  const engine::Json user = {{"userId", "u"}, {"userAccount", "acct"}, {"userName", "Jo Lee"}};
  engine::Json form = user;
  form["formName"] = "Fire Door";
  form["formId"] = "f-1";
  const std::vector<engine::Json> expected = {
      {{"name", "manual_form_refresh_event"}, {"parameters", user}},
      {{"name", "form_started_event"}, {"parameters", form}},
      {{"name", "form_submitted_event"}, {"parameters", form}},
      {{"name", "submitted_form_reviewed_event"}, {"parameters", form}},
      {{"name", "Logout_Event"}, {"parameters", user}},
      {{"name", "login"}, {"parameters", {{"method", "email"}}}},
  };
  EXPECT_EQ(analytics->events(), expected);  // ordered JSON: the parameter order counts too
  auto calls = analytics->calls();
  // There are seven plugin calls: the six event calls, then setUserId from firebaseUserTracking,
  // which adds no event.
  ASSERT_EQ(calls.size(), 7u);
  EXPECT_EQ(calls[6].method, "setUserId");
  EXPECT_EQ(calls[6].arguments["userId"], "inspector@example.com");

  // From here on the recorder fails its calls, and the future from logLogin completes with an
  // error text that contains the given reason.
  analytics->failWith("quota");
  auto failed = service->logLogin();
  ASSERT_TRUE(pumpUntilDone(failed));
  EXPECT_NE(failed.errorText().find("quota"), std::string::npos);
}

TEST_F(FirebaseBlocTest, TheRouteObserverReportsNamedPageRoutesOnly) {
  startApp();
  auto observer = app::locator.get<app::AnalyticsService>()->getAnalyticsObserver();
  // Builds a page route that renders nothing, with or without a name.
  auto page = [](std::optional<std::string> name) {
    return std::make_shared<engine::ui::MaterialPageRoute>(
        [](engine::ui::BuildContext&) { return engine::ui::ViewPtr(); }, engine::ui::RouteSettings{name});
  };
  // This route is not a page route, so its "dialog" name must not be reported.
  struct Overlay : engine::ui::Route {
    using Route::Route;
    engine::ui::ViewPtr buildContent(engine::ui::BuildContext&) override { return nullptr; }
  };
  auto forms = page("forms"), unnamed = page(std::nullopt), form = page("form");
  auto dialog = std::make_shared<Overlay>(engine::ui::RouteSettings{"dialog"});
  // Trace: pushing forms reports forms; the unnamed push and the dialog push report nothing;
  // replacing with form reports form; popping form back to forms reports forms; popping the dialog
  // reports nothing. The result is forms, form, forms.
  observer->didPush(*forms, nullptr);
  observer->didPush(*unnamed, forms.get());
  observer->didPush(*dialog, forms.get());
  observer->didReplace(form.get(), forms.get());
  observer->didPop(*form, forms.get());   // forms is current again
  observer->didPop(*dialog, form.get());  // a popped dialog reports nothing
  // Reports reach the recorder asynchronously, so the test settles before reading calls().
  settle();
  std::vector<std::string> screens;
  for (const auto& c : analytics->calls())
    if (c.method == "setCurrentScreen") screens.push_back(c.arguments["screenName"]);
  EXPECT_EQ(screens, (std::vector<std::string>{"forms", "form", "forms"}));

  // With the plugin failing, the push still reaches the observer, and the error text is printed
  // rather than propagated.
  analytics->failWith("offline");
  engine::OutputCapture out;
  observer->didPush(*form, forms.get());
  settle();
  EXPECT_TRUE(out.contains("offline"));
}

}  // namespace
