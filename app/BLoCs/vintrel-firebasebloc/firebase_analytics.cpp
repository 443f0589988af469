/*
 * Turns the app's usage events into calls on the analytics client, and reports screen changes.
 * Each AnalyticsService method builds a JSON parameter map and sends it with a fixed event name.
 * User events carry the user's id, account and name, and form events add the form's name and id.
 * The client's future is returned unchanged, so failures reach the caller. The route observer is
 * built from the service's client and sends push, replace and pop through report, which sends the
 * current page route's name as the screen name.
 */
#include "app/BLoCs/vintrel-firebasebloc/firebase_analytics.h"

namespace app {
namespace {

// The three user fields are sent under these keys exactly as given; empty strings are sent as they
// are.
Json userParameters(const std::string& userId, const std::string& userAccount, const std::string& userName) {
  return {{"userId", userId}, {"userAccount", userAccount}, {"userName", userName}};
}

Json formParameters(const std::string& userId, const std::string& userAccount, const std::string& userName,
                    const std::string& formName, const std::string& formId) {
  // Form events add two keys to the user map. For example, formName "Inspection" and formId "42"
  // give a five-key map.
  Json p = userParameters(userId, userAccount, userName);
  p["formName"] = formName;
  p["formId"] = formId;
  return p;
}

}  // namespace

Future<void> AnalyticsService::logManualFormRefresh(const std::string& userId, const std::string& userAccount,
                                                    const std::string& userName) {
  return analytics.logEvent("manual_form_refresh_event", userParameters(userId, userAccount, userName));
}

Future<void> AnalyticsService::logFormStarted(const std::string& userId, const std::string& userAccount,
                                              const std::string& userName, const std::string& formName,
                                              const std::string& formId) {
  return analytics.logEvent("form_started_event", formParameters(userId, userAccount, userName, formName, formId));
}

Future<void> AnalyticsService::logFormSubmitted(const std::string& userId, const std::string& userAccount,
                                                const std::string& userName, const std::string& formName,
                                                const std::string& formId) {
  return analytics.logEvent("form_submitted_event", formParameters(userId, userAccount, userName, formName, formId));
}

Future<void> AnalyticsService::logSubmittedFormReviewed(const std::string& userId, const std::string& userAccount,
                                                        const std::string& userName, const std::string& formName,
                                                        const std::string& formId) {
  return analytics.logEvent("submitted_form_reviewed_event",
                            formParameters(userId, userAccount, userName, formName, formId));
}

Future<void> AnalyticsService::logLogout(const std::string& userId, const std::string& userAccount,
                                         const std::string& userName) {
  // The event name is sent exactly as written, capitals included.
  return analytics.logEvent("Logout_Event", userParameters(userId, userAccount, userName));
}

// The login event carries only the fixed method text and no user fields.
Future<void> AnalyticsService::logLogin() { return analytics.logLogin(kLoginMethod); }

Future<void> AnalyticsService::firebaseUserTracking(std::string userId) { return analytics.setUserId(userId); }

std::shared_ptr<AnalyticsRouteObserver> AnalyticsService::getAnalyticsObserver() {
  return std::make_shared<AnalyticsRouteObserver>(analytics);
}

void AnalyticsRouteObserver::report(const engine::ui::Route* route) {
  // A null route ends here, as does a non-page route or one without a name. A null route comes
  // from a replace with no new route or a pop with nothing below.
  if (!route || !route->isPageRoute() || !route->settings.name) return;
  // The future is not awaited: a failure is only printed by the completion handler and never
  // reaches the navigator.
  analytics_.setCurrentScreen(*route->settings.name).onComplete([](const Future<void>& done) {
    if (done.hasError()) print(done.errorText());
  });
}

void AnalyticsRouteObserver::didPush(engine::ui::Route& route, engine::ui::Route*) { report(&route); }

void AnalyticsRouteObserver::didReplace(engine::ui::Route* newRoute, engine::ui::Route*) { report(newRoute); }

void AnalyticsRouteObserver::didPop(engine::ui::Route& route, engine::ui::Route* previousRoute) {
  // The route below becomes current again when a page route is popped off it.
  if (route.isPageRoute()) report(previousRoute);
}

}  // namespace app
