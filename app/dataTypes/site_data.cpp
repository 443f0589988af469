#include "app/dataTypes/site_data.h"

#include <exception>
#include <optional>
#include <stdexcept>
#include <string_view>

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

// More than the text form of a site can take: its keys and separators, and each field's text
// ("null" when absent). The whole list's text is reserved from this: untouched reserved memory
// costs nothing, while a text that grows by doubling holds up to three times its size as it moves.
size_t textFormBound(const SiteData& s) {
  constexpr size_t kKeysAndSeparators = 160;
  auto field = [](const std::optional<std::string>& v) { return v ? v->size() : 4; };
  size_t size = kKeysAndSeparators + field(s.siteId) + field(s.siteName);
  if (s.address)
    for (const auto* part : {&s.address->addressOne, &s.address->addressTwo, &s.address->suburb, &s.address->state,
                             &s.address->postcode, &s.address->country})
      size += field(*part);
  return size;
}

// The text form of the list of sites, written a site at a time: a list of the sites' maps would
// be a second copy of every site.
std::string describe(const std::vector<SiteData>& sites) {
  size_t bound = 2;
  for (const auto& s : sites) bound += textFormBound(s);
  std::string out;
  out.reserve(bound);
  out += '[';
  for (size_t i = 0; i < sites.size(); ++i) {
    const auto& s = sites[i];
    if (i > 0) out += ", ";
    // The text form of the map {site_id, site_name, address}, written without building it.
    auto text = [&out](const std::optional<std::string>& v) { out += v ? *v : std::string_view("null"); };
    out += "{site_id: ";
    text(s.siteId);
    out += ", site_name: ";
    text(s.siteName);
    out += ", address: ";
    if (s.address)
      s.address->appendTextForm(out);
    else
      out += "null";
    out += '}';
  }
  out += ']';
  return out;
}

// Pages of the table are read while the one before is handled: the table is never whole in memory.
constexpr int64_t kRowsPerPage = 1000;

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
  Rows rows = rowsOf(sites.data(), sites.data() + sites.size());
  sites.clear();
  co_await insertRows(std::move(rows), database);
}

SiteData::Rows SiteData::rowsOf(const SiteData* first, const SiteData* last) {
  Rows out;
  out.rows.reserve(static_cast<size_t>(last - first));
  for (; first != last; ++first) {
    try {
      out.rows.push_back(first->toMap());
    } catch (...) {
      out.unstorable = std::current_exception();
      break;
    }
  }
  return out;
}

Future<void> SiteData::insertRows(Rows rows, Database database) {
  try {
    co_await database.insertAll("sites", std::move(rows.rows), ConflictAlgorithm::replace);
    if (rows.unstorable) std::rethrow_exception(rows.unstorable);
  } catch (const std::exception& e) {
    simpleConsoleDebugging("Insert Site Error", currentTrace(), e.what());
    throw;
  }
}

Future<std::vector<SiteData>> SiteData::getSitesFromDB(Database database, std::vector<SiteData> room) {
  engine::print("external database call");
  engine::print(database.toString());
  // The list is sized from the row count first: a list that grows by doubling moves every site it
  // holds, and holds up to twice what it needs.
  std::vector<SiteData> sites = std::move(room);
  sites.clear();
  sites.reserve(static_cast<size_t>(co_await database.count("sites")));
  auto pending = database.queryPage("sites", kRowsPerPage);
  for (;;) {
    auto page = co_await std::move(pending);
    if (page.next) pending = database.queryPage("sites", kRowsPerPage, page.next);
    std::exception_ptr unreadable;
    try {
      for (auto& row : page.rows) {
        sites.push_back(fromRow(row));
        row = nullptr;  // read: the page shrinks as the records grow
      }
    } catch (...) {
      unreadable = std::current_exception();
    }
    if (unreadable) {
      // The page asked for ahead is no longer wanted; its own failure would only hide this one.
      if (page.next) {
        try {
          // Asked for again above whenever the page names a next one.
          // NOLINTNEXTLINE(bugprone-use-after-move)
          co_await std::move(pending);
        } catch (...) {
        }
      }
      std::rethrow_exception(unreadable);
    }
    if (!page.next) break;
  }
  engine::print("sites -101");
  engine::print(describe(sites));
  co_return sites;
}

Future<bool> SiteData::checkTableExists(Database database) {
  std::string failure;
  try {
    // The rows' text form is written a page at a time, without the whole table in memory beside it.
    std::string text = "[";
    bool any = false;
    std::optional<int64_t> after;
    do {
      auto page = co_await database.queryPage("sites", kRowsPerPage, after);
      for (auto& row : page.rows) {
        if (any) text += ", ";
        any = true;
        engine::appendTextForm(text, row);
        row = nullptr;
      }
      after = page.next;
    } while (after);
    if (any) {
      text += ']';
      simpleConsoleDebugging("The sites table exists.", currentTrace(), text);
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
