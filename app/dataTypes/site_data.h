#pragma once
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "app/dataTypes/address_data.h"
#include "engine/runtime/future.h"
#include "engine/runtime/json.h"
#include "packages/database/database.h"

namespace app {

// One site of the organisation; rows of the table "sites".
class SiteData {
 public:
  std::optional<std::string> siteId;
  std::optional<std::string> siteName;
  std::optional<AddressData> address;

  // One entry of the server's site list; its keys must be exactly site_id, site_name, address.
  static SiteData fromJson(const engine::Json& json);
  // The row: site_id, site_name, address (JSON text). Fails for a site without an address.
  engine::Json toMap() const;

  static engine::Future<void> insertSite(SiteData site, packages::Database database);
  // The same for several sites in order, in one transaction: a failing site (logged as
  // insertSite logs it) fails the call, the sites before it stay stored, the later ones are not.
  static engine::Future<void> insertSites(std::vector<SiteData> sites, packages::Database database);
  // The rows insertSites stores, made apart from storing them so that the next rows can be made
  // while the ones before are being stored: the rows of the sites in [first, last) up to the first
  // site that cannot be stored, whose failure is kept.
  struct Rows {
    std::vector<engine::Json> rows;
    std::exception_ptr unstorable;
  };
  static Rows rowsOf(const SiteData* first, const SiteData* last);
  // Stores them as insertSites does (then fails with the kept failure).
  static engine::Future<void> insertRows(Rows rows, packages::Database database);
  // Every row of the table, in the table's order. `room`, an empty list, lends its memory to the result.
  static engine::Future<std::vector<SiteData>> getSitesFromDB(packages::Database database,
                                                              std::vector<SiteData> room = {});
  // Whether the table has at least one row; never fails.
  static engine::Future<bool> checkTableExists(packages::Database database);
  static engine::Future<void> clearSites(packages::Database database);
};

}  // namespace app
