/*
 * Converts AddressData to and from JSON with one table of key names and member pointers, so
 * reading, the map and the text form all share one key order.
 */
#include "app/dataTypes/address_data.h"

#include "app/dataTypes/json_readers.h"

namespace app {

using engine::Json;

namespace {

struct AddressField {
  const char* name;
  std::optional<std::string> AddressData::*member;
  bool emptyWhenAbsent;  // read as the empty text when the server leaves it out
};

// The six fields in the order of the address's map.
const AddressField kFields[] = {
    {"address_one", &AddressData::addressOne, true}, {"address_two", &AddressData::addressTwo, true},
    {"suburb", &AddressData::suburb, false},         {"state", &AddressData::state, false},
    {"postcode", &AddressData::postcode, false},     {"country", &AddressData::country, false},
};

}  // namespace

AddressData AddressData::fromJson(const Json& json) {
  readers::requireObject(json, "address");
  AddressData a;
  for (const auto& f : kFields) {
    a.*f.member = readers::text(json, f.name);
    // Only the two address lines are made empty when absent; the other four stay absent.
    if (f.emptyWhenAbsent && !(a.*f.member)) a.*f.member = "";
  }
  return a;
}

Json AddressData::toMap() const {
  Json map = Json::object();
  for (const auto& f : kFields) map[f.name] = (this->*f.member).value_or("");
  return map;
}

void AddressData::appendTextForm(std::string& out) const {
  out += '{';
  for (const auto& f : kFields) {
    // A separator goes before each field except the first. An absent value writes nothing after
    // the colon, as in {address_one: 1 Main St, address_two: , suburb: , ...}.
    if (&f != kFields) out += ", ";
    out += f.name;
    out += ": ";
    if (const auto& v = this->*f.member) out += *v;
  }
  out += '}';
}

}  // namespace app
