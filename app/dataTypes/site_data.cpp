#include "app/dataTypes/site_data.h"

#include <exception>
#include <stdexcept>

#include "app/dataTypes/json_readers.h"
#include "app/developerTools/compare_injested_json_to_data_class_expected_keys.h"
#include "app/developerTools/simple_console_debugging.h"
#include "engine/runtime/log.h"

namespace app {

using engine::Future;
using engine::Json;
using packages::ConflictAlgorithm;
using packages::Database;

namespace {

SiteData fromRow(const Json& row) {
  const Json& text = readers::valueAt(row, "address");
  engine::print(text.is_string() ? text.get<std::string>() : engine::textForm(text));
  auto decoded = readers::jsonObjectColumn(row, "address");
  engine::print(engine::textForm(decoded ? *decoded : Json(nullptr)));
  if (!decoded) throw readers::JsonTypeError("Expected a JSON object for \"address\" but found null");
  SiteData site;
  site.address = AddressData::fromJson(*decoded);
  site.siteId = readers::text(row, "site_id");
  site.siteName = readers::text(row, "site_name");
  return site;
}

// The text form of the list of sites, written a site at a time: a list of the sites' maps would
// be a second copy of every site.
std::string describe(const std::vector<SiteData>& sites) {
  std::string out = "[";
  for (size_t i = 0; i < sites.size(); ++i) {
    const auto& s = sites[i];
    if (i > 0) out += ", ";
    engine::appendTextForm(out, Json{{"site_id", readers::orNull(s.siteId)},
                                     {"site_name", readers::orNull(s.siteName)},
                                     {"address", s.address ? s.address->toMap() : Json(nullptr)}});
  }
  out += ']';
  return out;
}

}  // namespace

SiteData SiteData::fromJson(const Json& json) {
  compareInjestedJsonToDataClassExpectedKeys(json, {"site_id", "site_name", "address"});
  SiteData site;
  site.siteId = readers::text(json, "site_id").value_or("N/A");
  site.siteName = readers::text(json, "site_name").value_or("N/A");
  const Json& address = json.at("address");
  if (!address.is_null()) site.address = AddressData::fromJson(readers::requireObject(address, "address"));
  return site;
}

Json SiteData::toMap() const {
  if (!address) throw std::runtime_error("The site " + siteId.value_or("null") + " has no address");
  // Members are assigned, not braced: a braced list copies every value it is given.
  Json row = Json::object();
  row["site_id"] = readers::orNull(siteId);
  row["site_name"] = readers::orNull(siteName);
  row["address"] = address->toMap().dump();
  return row;
}

Future<void> SiteData::insertSite(SiteData site, Database database) {
  try {
    Json row = site.toMap();
    co_await database.insert("sites", std::move(row), ConflictAlgorithm::replace);
  } catch (const std::exception& e) {
    simpleConsoleDebugging("Insert Site Error", currentTrace(), e.what());
    throw;
  }
}

Future<void> SiteData::insertSites(std::vector<SiteData> sites, Database database) {
  std::vector<Json> rows;
  rows.reserve(sites.size());
  std::exception_ptr unstorable;
  for (const auto& site : sites) {
    try {
      rows.push_back(site.toMap());
    } catch (...) {
      unstorable = std::current_exception();
      break;
    }
  }
  sites.clear();
  try {
    co_await database.insertAll("sites", std::move(rows), ConflictAlgorithm::replace);
    if (unstorable) std::rethrow_exception(unstorable);
  } catch (const std::exception& e) {
    simpleConsoleDebugging("Insert Site Error", currentTrace(), e.what());
    throw;
  }
}

Future<std::vector<SiteData>> SiteData::getSitesFromDB(Database database) {
  engine::print("external database call");
  engine::print(database.toString());
  auto rows = co_await database.query("sites");
  std::vector<SiteData> sites;
  sites.reserve(rows.size());
  for (auto& row : rows) {
    sites.push_back(fromRow(row));
    row = nullptr;  // read: the rows shrink as the records grow
  }
  rows = {};
  engine::print("sites -101");
  engine::print(describe(sites));
  co_return sites;
}

Future<bool> SiteData::checkTableExists(Database database) {
  std::string failure;
  try {
    auto rows = co_await database.query("sites");
    if (!rows.empty()) {
      simpleConsoleDebugging("The sites table exists.", currentTrace(), engine::textForm(rows));
      co_return true;
    }
    failure = "sites table is empty";
  } catch (const std::exception& e) {
    failure = e.what();
  }
  simpleConsoleDebugging("Database Table Error", currentTrace(), "The sites table does not exist in the database.",
                         failure);
  co_return false;
}

Future<void> SiteData::clearSites(Database database) { co_await database.deleteRows("sites"); }

}  // namespace app
