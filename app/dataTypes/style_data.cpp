/*
 * Checks a style map without keeping any of it. Each known key must be absent, null or a text, or
 * the read throws. The three main colours also go through the HTML colour converter, so an empty
 * one makes the read fail. The StyleData returned is always empty.
 */
#include "app/dataTypes/style_data.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <string>

namespace app {

namespace {
// "#A1B2C3" becomes "0xffa1b2c3": the first character gives way to the opaque alpha.
std::string fromHtmlColour(const std::string& html) {
  // Without this check, substr(1) on an empty text would throw std::out_of_range; this gives its
  // own message instead.
  if (html.empty()) throw std::runtime_error("An empty colour text cannot be converted");
  std::string lower = html;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  // Whatever the first character is, it is dropped.
  return "0xff" + lower.substr(1);
}
}  // namespace

StyleData StyleData::fromJson(const engine::Json& map) {
  // A map that is not an object fails before any key is looked at.
  if (!map.is_object()) throw std::runtime_error("The style map is not an object");
  static const char* const keys[] = {"background",
                                     "logo",
                                     "primary_colour",
                                     "secondary_colour",
                                     "tertiary_colour",
                                     "notification_colour",
                                     "primary_navbar_colour",
                                     "secondary_navbar_colour",
                                     "primary_font_family",
                                     "primary_title_font_size",
                                     "primary_font_size",
                                     "secondary_font_size",
                                     "button_text_colour",
                                     "button_background_colour",
                                     "button_border_colour"};
  // Keys are checked in this fixed order, so the first badly typed one names the error. Keys
  // outside the list are never looked at.
  for (const char* key : keys) {
    auto it = map.find(key);
    // An absent key and a null value are treated alike, as nothing to check.
    if (it == map.end() || it->is_null()) continue;
    if (!it->is_string()) throw std::runtime_error(std::string("The style value of ") + key + " is not a text");
    const std::string k(key);
    // Only these three colours are converted. Others, such as notification_colour, are only
    // checked to be texts.
    if (k == "primary_colour" || k == "secondary_colour" || k == "tertiary_colour")
      (void)fromHtmlColour(it->get_ref<const std::string&>());
  }
  return StyleData{};
}

}  // namespace app
