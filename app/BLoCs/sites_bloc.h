#pragma once
#include <string>
#include <vector>

#include "app/BLoCs/bloc.h"
#include "app/dataTypes/site_data.h"
#include "app/prelude.h"

namespace app {

class AppBloc;

// The organisation's sites in memory, filled from the table "sites" (itself filled from the
// server's site list).
class SitesBloc : public Bloc {
 public:
  explicit SitesBloc(AppBloc& appBloc) : appBloc_(appBloc) {}

  // The name of the first site with this id, or "no_matching_site".
  std::string getSiteName(const std::string& siteId) const;
  // Stores the server's sites in the table (replacing by id), then reloads the list from it.
  Future<void> populateSites();

  const std::vector<SiteData>& getSites() const { return sites_; }
  void setSites(std::vector<SiteData> sites) { sites_ = std::move(sites); }

  void dispose() override {}

 private:
  AppBloc& appBloc_;
  std::vector<SiteData> sites_;
  StreamController<bool> streamController_ = StreamController<bool>::broadcast();
};

}  // namespace app
