#include "app/BLoCs/sites_bloc.h"

#include <stdexcept>

#include "app/BLoCs/app_bloc.h"

namespace app {

std::string SitesBloc::getSiteName(const std::string& siteId) const {
  for (const auto& site : sites_)
    if (site.siteId == siteId) return site.siteName.value_or("");
  return "no_matching_site";
}

Future<void> SitesBloc::populateSites() {
  auto response = co_await appBloc_.apiBloc->getSites();
  const Json decoded = Json::parse(response.body, nullptr, false);
  // An object (an error answer) or null is passed over without a trace.
  if (!decoded.is_discarded() && (decoded.is_object() || decoded.is_null())) co_return;

  print("Successful getSites Call");
  const Json list = Json::parse(response.body);
  if (!list.is_array()) throw std::runtime_error("The site list is not a list: " + textForm(list));
  // Every site is read before anything is stored.
  std::vector<SiteData> sites;
  for (const auto& entry : list) {
    if (!entry.is_object()) throw std::runtime_error("A site in the list is not an object: " + textForm(entry));
    sites.push_back(SiteData::fromJson(entry));
  }
  const auto database = appBloc_.databaseBloc->getDatabase().value_or(packages::Database());
  for (auto& site : sites) co_await SiteData::insertSite(std::move(site), database);
  sites_ = co_await SiteData::getSitesFromDB(database);
}

}  // namespace app
