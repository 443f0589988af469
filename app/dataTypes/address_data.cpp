#include "app/dataTypes/address_data.h"

#include "app/dataTypes/json_readers.h"

namespace app {

using engine::Json;

AddressData AddressData::fromJson(const Json& json) {
  readers::requireObject(json, "address");
  AddressData a;
  a.addressOne = readers::text(json, "address_one").value_or("");
  a.addressTwo = readers::text(json, "address_two").value_or("");
  a.suburb = readers::text(json, "suburb");
  a.state = readers::text(json, "state");
  a.postcode = readers::text(json, "postcode");
  a.country = readers::text(json, "country");
  return a;
}

Json AddressData::toMap() const {
  return Json{{"address_one", addressOne.value_or("")}, {"address_two", addressTwo.value_or("")},
              {"suburb", suburb.value_or("")},          {"state", state.value_or("")},
              {"postcode", postcode.value_or("")},      {"country", country.value_or("")}};
}

}  // namespace app
