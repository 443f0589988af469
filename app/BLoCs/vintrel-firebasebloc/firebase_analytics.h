#pragma once
#include <memory>
#include <optional>
#include <string>

#include "app/prelude.h"
#include "engine/ui/navigator.h"
#include "packages/firebase_analytics/firebase_analytics.h"

namespace app {

// Reports the name of the page route that becomes current as the analytics screen name.
// Routes without a name report nothing; a failed report is printed, never raised.
class AnalyticsRouteObserver : public engine::ui::RouteObserver {
 public:
  explicit AnalyticsRouteObserver(packages::FirebaseAnalytics analytics) : analytics_(analytics) {}
  void didPush(engine::ui::Route& route, engine::ui::Route* previousRoute) override;
  void didReplace(engine::ui::Route* newRoute, engine::ui::Route* oldRoute) override;
  void didPop(engine::ui::Route& route, engine::ui::Route* previousRoute) override;

 private:
  void report(const engine::ui::Route* route);
  packages::FirebaseAnalytics analytics_;
};

// The app's usage events. Each operation passes the client's failure on.
class AnalyticsService {
 public:
  // The fixed method text of the "login" event.
  static constexpr const char* kLoginMethod = "email";

  explicit AnalyticsService(engine::BinaryMessenger& messenger) : analytics(messenger) {}

  Future<void> logManualFormRefresh(const std::string& userId, const std::string& userAccount,
                                    const std::string& userName);
  Future<void> logFormStarted(const std::string& userId, const std::string& userAccount, const std::string& userName,
                              const std::string& formName, const std::string& formId);
  Future<void> logFormSubmitted(const std::string& userId, const std::string& userAccount, const std::string& userName,
                                const std::string& formName, const std::string& formId);
  Future<void> logSubmittedFormReviewed(const std::string& userId, const std::string& userAccount,
                                        const std::string& userName, const std::string& formName,
                                        const std::string& formId);
  Future<void> logLogout(const std::string& userId, const std::string& userAccount, const std::string& userName);
  Future<void> logLogin();
  Future<void> firebaseUserTracking(std::string userId);
  std::shared_ptr<AnalyticsRouteObserver> getAnalyticsObserver();

  packages::FirebaseAnalytics analytics;
};

}  // namespace app
