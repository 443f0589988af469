#include "app/BLoCs/sites_bloc.h"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <utility>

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
  const auto alive = lifetime();
  auto response = co_await appBloc_.apiBloc->getSites();
  if (!alive) co_return;
  // The list is read a site at a time: only one entry's value is alive beside the records. Every
  // site is read before anything is stored.
  std::vector<SiteData> sites;
  std::string failure;
  std::exception_ptr entryFailure;
  Json top;
  try {
    top = engine::readJsonList(
        response.body,
        // Sized once: a list that grows by doubling moves every record and holds up to twice what it needs.
        [&](size_t length) { sites.reserve(length); },
        // A plain per-entry lambda that readJsonList calls synchronously, not a coroutine.
        // NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters)
        [&](Json&& entry) {
          if (!entry.is_object()) throw std::runtime_error("A site in the list is not an object: " + textForm(entry));
          sites.push_back(SiteData::fromJson(entry));
        },
        &failure);
  } catch (...) {
    entryFailure = std::current_exception();  // only a list's entries are read, so it was a list
    top = Json::array();
  }
  (void)std::exchange(response, {});  // taken out and dropped: assigning an empty one keeps the body's room
  // An object (an error answer) or null is passed over without a trace.
  if (top.is_object() || top.is_null()) co_return;

  print("Successful getSites Call");
  if (entryFailure) std::rethrow_exception(entryFailure);
  if (top.is_discarded()) throw engine::JsonParseError(failure);
  if (!top.is_array()) throw std::runtime_error("The site list is not a list: " + textForm(top));
  const auto database = appBloc_.databaseBloc->getDatabase().value_or(packages::Database());
  // Stored in order, a transaction per batch: a disk sync per site made a long list take minutes.
  // The rows of a batch are made while the batch before is being stored; after a failing batch
  // nothing more is stored.
  auto batchRows = [&](size_t first) {
    const size_t end = std::min(sites.size(), first + kSitesPerBatch);
    return SiteData::rowsOf(sites.data() + first, sites.data() + end);
  };
  SiteData::Rows next = batchRows(0);
  for (size_t first = 0; first < sites.size(); first += kSitesPerBatch) {
    auto storing = SiteData::insertRows(std::exchange(next, {}), database);
    if (first + kSitesPerBatch < sites.size()) next = batchRows(first + kSitesPerBatch);
    co_await storing;
  }
  // The emptied list's memory takes the sites read back: memory given back and asked for again
  // would rarely come back as one piece, and the process would hold both.
  sites.clear();
  auto stored = co_await SiteData::getSitesFromDB(database, std::move(sites));
  if (alive) sites_ = std::move(stored);
}

}  // namespace app
