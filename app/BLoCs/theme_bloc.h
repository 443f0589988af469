#pragma once
#include <memory>
#include <string>

#include "app/BLoCs/bloc.h"
#include "app/dataTypes/skin.h"
#include "engine/ui/geometry.h"
#include "engine/ui/style.h"

namespace app {

using engine::ui::BorderSide;
using engine::ui::BoxDecoration;
using engine::ui::Color;
using engine::ui::EdgeInsets;
using engine::ui::TextStyle;

// The colour of the icons in an app bar.
struct IconThemeData {
  std::optional<Color> color;
  bool operator==(const IconThemeData&) const = default;
};

// "0xAARRGGBB" (hex digits of either case; a decimal text also reads) as a colour: the low 32
// bits of the number. A text that is not a number (the skin's "N/A") gives opaque black.
Color parseSkinColor(const std::string& text);

// The skin's colours; each call parses anew.
class CustomColors {
 public:
  explicit CustomColors(std::shared_ptr<const Skin> skin) : skin_(std::move(skin)) {}
  Color primary() const { return parseSkinColor(skin_->primary); }
  Color secondary() const { return parseSkinColor(skin_->secondary); }
  Color booleanGreen() const { return parseSkinColor(skin_->booleanGreen); }

 private:
  std::shared_ptr<const Skin> skin_;
};

// The text styles, all in the family "Poppins"; each call builds a new style.
class Font {
 public:
  explicit Font(std::shared_ptr<const Skin> skin) : colors_(std::move(skin)) {}
  TextStyle requiredQuestionAsterisk() const;
  TextStyle blackButtonText() const;
  TextStyle notificationCardText() const;
  TextStyle basePageTitle() const;
  TextStyle summaryPageTextFontBold() const;
  TextStyle summaryPageTextFont() const;
  TextStyle defaultWhiteTextFont() const;
  TextStyle defaultTextFont() const;
  const std::string& fontFamily() const { return fontFamily_; }

 private:
  TextStyle poppins(TextStyle style) const;
  CustomColors colors_;
  std::string fontFamily_ = "Poppins";
};

class Decorations {
 public:
  explicit Decorations(std::shared_ptr<const Skin> skin) : colors_(std::move(skin)) {}
  BoxDecoration signatureCurverdBorder() const;
  BoxDecoration curverdBorderButtonWhite() const;
  BoxDecoration clearButtonDecoration() const;
  BoxDecoration saveButtonDecorations() const;
  IconThemeData appBarIconColor() const;
  EdgeInsets questionPadding() const;

 private:
  CustomColors colors_;
};

// What screens draw with, built once over the skin.
class ThemeBloc : public Bloc {
 public:
  explicit ThemeBloc(const std::shared_ptr<const Skin>& skin) : colors_(skin), fonts_(skin), decorations_(skin) {}
  const CustomColors& getColors() const { return colors_; }
  const Font& getFonts() const { return fonts_; }
  const Decorations& getDecorations() const { return decorations_; }
  void dispose() override {}

 private:
  CustomColors colors_;
  Font fonts_;
  Decorations decorations_;
};

}  // namespace app
