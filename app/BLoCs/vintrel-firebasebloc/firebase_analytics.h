#pragma once
#include <memory>
#include <optional>
#include <string>

#include "app/prelude.h"
#include "packages/firebase_analytics/firebase_analytics.h"

namespace app {

// What the route observer needs to know of a route.
struct RouteInfo {
  std::optional<std::string> name;
  bool isPageRoute = true;
};

// Reports the name of the page route that becomes current as the analytics screen name.
// Routes without a name report nothing; a failed report is printed, never raised.
class AnalyticsRouteObserver {
 public:
  explicit AnalyticsRouteObserver(packages::FirebaseAnalytics analytics) : analytics_(analytics) {}
  void didPush(const RouteInfo& route, const std::optional<RouteInfo>& previousRoute);
  void didReplace(const std::optional<RouteInfo>& newRoute, const std::optional<RouteInfo>& oldRoute);
  void didPop(const RouteInfo& route, const std::optional<RouteInfo>& previousRoute);

 private:
  void report(const std::optional<RouteInfo>& route);
  packages::FirebaseAnalytics analytics_;
};

// The app's usage events. Each operation passes the client's failure on.
class AnalyticsService {
 public:
  // The fixed method text of the "login" event.
  static constexpr const char* kLoginMethod = "email";

  Future<void> logManualFormRefresh(std::string userId, std::string userAccount, std::string userName);
  Future<void> logFormStarted(std::string userId, std::string userAccount, std::string userName, std::string formName,
                              std::string formId);
  Future<void> logFormSubmitted(std::string userId, std::string userAccount, std::string userName,
                                std::string formName, std::string formId);
  Future<void> logSubmittedFormReviewed(std::string userId, std::string userAccount, std::string userName,
                                        std::string formName, std::string formId);
  Future<void> logLogout(std::string userId, std::string userAccount, std::string userName);
  Future<void> logLogin();
  Future<void> firebaseUserTracking(std::string userId);
  std::shared_ptr<AnalyticsRouteObserver> getAnalyticsObserver();

  packages::FirebaseAnalytics analytics;
};

}  // namespace app
