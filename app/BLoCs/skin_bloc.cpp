/*
 * Builds the two built-in look maps and reads them into the bloc's Skin and StyleData when a
 * SkinBloc is made. Each map is kept as JSON text values and is read by its data type's fromJson.
 * On dispose the bloc closes its two stream controllers.
 */
#include "app/BLoCs/skin_bloc.h"

namespace app {

const Json& skin() {
  // A function-local static is built on the first call, and that first build is thread-safe from
  // C++11 on. Every later call returns a reference to the same map, so the reference stays valid
  // after the caller returns.
  static const Json map = {
      {"primary", "0xff111111"},
      {"secondary", "0xffF5DF4D"},
      {"tertiary", "0xff006838"},
      {"accentColor", "0xff3c2415"},
      {"app_bar_background_color", "0xff009444"},
      {"app_bar_text_color", "0xff3c2415"},
      {"app_bar_hamburger_color", "0xff009444"},
      {"page_background_color", "0xffffffff"},
      {"page_text_color", "0xff000000"},
      {"side_menu_background_color", "0xffffffff"},
      {"side_menu_text_color", "0xff000000"},
      {"splash_page_background_color", "0xffffffff"},
      {"splash_page_text_color", "0xff000000"},
      {"card_background_color", "0xffffffff"},
      {"card_text_color", "0xff000000"},
      {"text_input_box_background_color", "0xffffffff"},
      {"text_input_box_text_color", "0xffffffff"},
      {"button_background_color", "0xff3c2415"},
      {"button_text_color", "0xffd7df23"},
      {"primary_font_family", "Roboto"},
      {"translucent", "0x70F6F7FC"},
      {"homePageTitle", "0xff4C4B5E"},
      {"appGrey", "0xffC4C4C4"},
      {"appLightGrey", "0xffF7F7F7"},
      {"appQrCodeBackground", "0x38D6DE23"},
      {"questionTextGrey", "0xffBDBDBD"},
      {"appDarkGrey", "0xfff6f6f6"},
      {"booleanGreen", "0xff315653"},
      {"booleanRed", "0xffC91212"},
      {"inputDecorationFill", "0xfff7ece5"},
  };
  return map;
}

// Built once on its first call, like skin(). Its colours and its font sizes are all JSON strings,
// and StyleData::fromJson is handed them as they are.
const Json& style() {
  // The two picture addresses are settings; nothing loads them.
  static const Json map = {
      {"background", "https://assets.vintrel.example/look/background.png"},
      {"logo", "https://assets.vintrel.example/look/logo.png"},
      {"primary_colour", "0xff111111"},
      {"secondary_colour", "0xffF5DF4D"},
      {"tertiary_colour", "0xff422110"},
      {"notification_colour", "0xffFCF4DE"},
      {"primary_navbar_colour", "0xffFCF4DE"},
      {"secondary_navbar_colour", "0xffFCF4DE"},
      {"primary_font_family", "Helvetica"},
      {"primary_title_font_size", "40"},
      {"primary_font_size", "23"},
      {"secondary_font_size", "30"},
      {"button_text_colour", "0xffffffff"},
      {"button_background_colour", "0xff2cb2b8"},
      {"button_border_colour", "0xffFCF4DE"},
  };
  return map;
}

// Calling skin() and style() here means the first SkinBloc also builds both maps. The Skin is held
// through a shared const pointer, so every caller of getSkin() shares the one unchangeable object.
SkinBloc::SkinBloc()
    : skin_(std::make_shared<const Skin>(Skin::fromJson(skin()))), style_(StyleData::fromJson(style())) {}

// Closes both look stream controllers. skin_ and style_ stay readable afterwards through their
// getters.
void SkinBloc::dispose() {
  skinStream_.close();
  styleStream_.close();
}

}  // namespace app
