/*
 * Builds a Skin from a JSON map of colour and style settings. fromJson first requires an object,
 * then walks a fixed list of keys and fetches each value with textAt, which yields nothing for an
 * absent or null value and throws for any other type. Of the listed keys, only primary, secondary
 * and booleanGreen are stored.
 */
#include "app/dataTypes/skin.h"

#include <stdexcept>

namespace app {

namespace {
// A present, non-null value must be a text.
const std::string* textAt(const engine::Json& map, const char* key) {
  auto it = map.find(key);
  // An absent key and a null value are treated alike, so both end up as "N/A" in fromJson.
  if (it == map.end() || it->is_null()) return nullptr;
  if (!it->is_string()) throw std::runtime_error(std::string("The skin value of ") + key + " is not a text");
  // The pointer points into the map and is only valid while the map lives; fromJson copies the
  // value at once.
  return &it->get_ref<const std::string&>();
}
}  // namespace

Skin Skin::fromJson(const engine::Json& map) {
  // The check comes first so that textAt only ever calls find on an object.
  if (!map.is_object()) throw std::runtime_error("The skin map is not an object");
  static const char* const keys[] = {"primary",
                                     "secondary",
                                     "tertiary",
                                     "accentColor",
                                     "app_bar_background_color",
                                     "app_bar_text_color",
                                     "app_bar_hamburger_color",
                                     "page_background_color",
                                     "page_text_color",
                                     "side_menu_background_color",
                                     "side_menu_text_color",
                                     "splash_page_background_color",
                                     "splash_page_text_color",
                                     "card_background_color",
                                     "card_text_color",
                                     "text_input_box_background_color",
                                     "text_input_box_text_color",
                                     "button_background_color",
                                     "button_text_color",
                                     "primary_font_family",
                                     "translucent",
                                     "homePageTitle",
                                     "appGrey",
                                     "appLightGrey",
                                     "appQrCodeBackground",
                                     "questionTextGrey",
                                     "appDarkGrey",
                                     "booleanGreen",
                                     "booleanRed",
                                     "inputDecorationFill"};
  Skin skin;
  for (const char* key : keys) {
    const std::string* value = textAt(map, key);
    // An absent or null value is stored as "N/A"; for example a map without "secondary" gives
    // secondary "N/A".
    const std::string kept = value ? *value : "N/A";
    const std::string k(key);
    // Every key in the list is fetched, so a non-text value fails the whole read even for a key
    // that is not stored; for example {"appGrey": 5} throws.
    if (k == "primary")
      skin.primary = kept;
    else if (k == "secondary")
      skin.secondary = kept;
    else if (k == "booleanGreen")
      skin.booleanGreen = kept;
  }
  return skin;
}

}  // namespace app
