/*
 * Builds the app's text styles and box decorations and reads skin colours from text. Each Font
 * style is made by the style helper and then passed through poppins, which sets its family from
 * fontFamily_. Colours come from fixed toolkit constants or from colors_.primary(). Each
 * Decorations box is built by box with a circular corner radius.
 */
#include "app/BLoCs/theme_bloc.h"

#include <charconv>

namespace app {
namespace {

using engine::ui::BorderRadius;
using engine::ui::FontWeight;
constexpr Color kBlack = engine::ui::Colors::black;
constexpr Color kWhite = engine::ui::Colors::white;
constexpr Color kRed = engine::ui::Colors::red;  // the toolkit's standard red

// An argument left as nullopt leaves that field of the style unset.
TextStyle style(std::optional<Color> color, std::optional<float> size,
                std::optional<FontWeight> weight = std::nullopt) {
  TextStyle s;
  s.color = color;
  s.fontSize = size;
  s.fontWeight = weight;
  return s;
}

BoxDecoration box(std::optional<Color> fill, std::optional<BorderSide> border, float radius) {
  BoxDecoration d;
  d.color = fill;
  d.border = border;
  d.borderRadius = BorderRadius::circular(radius);
  return d;
}

}  // namespace

Color parseSkinColor(const std::string& text) {
  std::string_view digits = text;
  int base = 10;
  // Only a "0x" or "0X" prefix with at least one character after it switches to base 16, so "0x"
  // alone is read as decimal and fails.
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    digits.remove_prefix(2);
    base = 16;
  }
  uint64_t number = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number, base);
  // Any text that is not wholly digits of its base gives black: a sign, trailing characters
  // ("12abc"), empty text, or a value too large for 64 bits.
  if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty()) return kBlack;
  // Only the low 32 bits are kept, so "0x1FF000000" gives 0xFF000000.
  return Color(static_cast<uint32_t>(number & 0xFFFFFFFFu));
}

TextStyle Font::poppins(TextStyle style) const {
  style.fontFamily = fontFamily_;
  return style;
}

TextStyle Font::requiredQuestionAsterisk() const { return poppins(style(kRed, 23)); }
TextStyle Font::blackButtonText() const { return poppins(style(kBlack, 14, FontWeight::bold)); }
TextStyle Font::notificationCardText() const { return poppins(style(kWhite, 14)); }
TextStyle Font::basePageTitle() const { return poppins(style(colors_.primary(), 24, FontWeight::bold)); }
TextStyle Font::summaryPageTextFontBold() const { return poppins(style(kBlack, 16, FontWeight::bold)); }
TextStyle Font::summaryPageTextFont() const { return poppins(style(kBlack, 16)); }
TextStyle Font::defaultWhiteTextFont() const { return poppins(style(kWhite, std::nullopt)); }
// Only the family is set; every other field stays unset.
TextStyle Font::defaultTextFont() const { return poppins(TextStyle{}); }

BoxDecoration Decorations::signatureCurverdBorder() const {
  return box(engine::ui::Colors::black12, BorderSide{kBlack, 0}, 8);
}
BoxDecoration Decorations::curverdBorderButtonWhite() const { return box(kWhite, BorderSide{kBlack, 0}, 8); }
BoxDecoration Decorations::clearButtonDecoration() const { return box(std::nullopt, std::nullopt, 8); }
BoxDecoration Decorations::saveButtonDecorations() const { return box(colors_.primary(), std::nullopt, 4); }
IconThemeData Decorations::appBarIconColor() const { return {kBlack}; }
EdgeInsets Decorations::questionPadding() const { return {0, 20, 0, 10}; }

}  // namespace app
