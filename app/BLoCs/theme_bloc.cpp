#include "app/BLoCs/theme_bloc.h"

#include <charconv>

namespace app {
namespace {

constexpr Color kBlack{0xFF000000};
constexpr Color kWhite{0xFFFFFFFF};
constexpr Color kRed{0xFFF44336};  // the toolkit's standard red
constexpr int kBold = 700;

}  // namespace

Color parseSkinColor(const std::string& text) {
  std::string_view digits = text;
  int base = 10;
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    digits.remove_prefix(2);
    base = 16;
  }
  uint64_t number = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number, base);
  if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty()) return kBlack;
  return Color{static_cast<uint32_t>(number & 0xFFFFFFFFu)};
}

TextStyle Font::poppins(TextStyle style) const {
  style.fontFamily = fontFamily_;
  return style;
}

TextStyle Font::requiredQuestionAsterisk() const { return poppins({kRed, 23, std::nullopt, std::nullopt}); }
TextStyle Font::blackButtonText() const { return poppins({kBlack, 14, kBold, std::nullopt}); }
TextStyle Font::notificationCardText() const { return poppins({kWhite, 14, std::nullopt, std::nullopt}); }
TextStyle Font::basePageTitle() const { return poppins({colors_.primary(), 24, kBold, std::nullopt}); }
TextStyle Font::summaryPageTextFontBold() const { return poppins({kBlack, 16, kBold, std::nullopt}); }
TextStyle Font::summaryPageTextFont() const { return poppins({kBlack, 16, std::nullopt, std::nullopt}); }
TextStyle Font::defaultWhiteTextFont() const { return poppins({kWhite, std::nullopt, std::nullopt, std::nullopt}); }
TextStyle Font::defaultTextFont() const { return poppins({}); }

BoxDecoration Decorations::signatureCurverdBorder() const {
  return {Color{0x1F000000}, BorderSide{kBlack, 0}, 8};
}
BoxDecoration Decorations::curverdBorderButtonWhite() const { return {kWhite, BorderSide{kBlack, 0}, 8}; }
BoxDecoration Decorations::clearButtonDecoration() const { return {std::nullopt, std::nullopt, 8}; }
BoxDecoration Decorations::saveButtonDecorations() const { return {colors_.primary(), std::nullopt, 4}; }
IconThemeData Decorations::appBarIconColor() const { return {kBlack}; }
EdgeInsets Decorations::questionPadding() const { return {0, 20, 0, 10}; }

}  // namespace app
