#include "app/BLoCs/sites_bloc.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>

#include "app/BLoCs/app_bloc.h"

namespace app {
namespace {
constexpr size_t kSitesPerBatch = 1000;
}  // namespace

std::string SitesBloc::getSiteName(const std::string& siteId) const {
  for (const auto& site : sites_)
    if (site.siteId == siteId) return site.siteName.value_or("");
  return "no_matching_site";
}

Future<void> SitesBloc::populateSites() {
  auto response = co_await appBloc_.apiBloc->getSites();
  std::string failure;
  Json list = engine::tryParseJson(response.body, &failure);
  response = {};
  // An object (an error answer) or null is passed over without a trace.
  if (list.is_object() || list.is_null()) co_return;

  print("Successful getSites Call");
  if (list.is_discarded()) throw engine::JsonParseError(failure);
  if (!list.is_array()) throw std::runtime_error("The site list is not a list: " + textForm(list));
  // Every site is read before anything is stored.
  std::vector<SiteData> sites;
  sites.reserve(list.size());
  for (auto& entry : list) {
    if (!entry.is_object()) throw std::runtime_error("A site in the list is not an object: " + textForm(entry));
    sites.push_back(SiteData::fromJson(entry));
    entry = nullptr;  // read: the list shrinks as the records grow
  }
  list = nullptr;
  const auto database = appBloc_.databaseBloc->getDatabase().value_or(packages::Database());
  // Stored in order, a transaction per batch: a disk sync per site made a long list take minutes.
  for (size_t first = 0; first < sites.size(); first += kSitesPerBatch) {
    const size_t end = std::min(sites.size(), first + kSitesPerBatch);
    std::vector<SiteData> batch(std::make_move_iterator(sites.begin() + static_cast<std::ptrdiff_t>(first)),
                                std::make_move_iterator(sites.begin() + static_cast<std::ptrdiff_t>(end)));
    auto storing = SiteData::insertSites(std::move(batch), database);
    co_await storing;
  }
  sites.clear();
  sites_ = co_await SiteData::getSitesFromDB(database);
}

}  // namespace app
