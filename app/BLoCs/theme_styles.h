#pragma once
// The drawing values that the theme service hands to screens. They are plain values, so the
// view toolkit can take them over as they are.
#include <cstdint>
#include <optional>
#include <string>

namespace app {

struct Color {
  uint32_t value = 0;  // alpha, red, green, blue; alpha highest
  uint8_t alpha() const { return static_cast<uint8_t>(value >> 24); }
  uint8_t red() const { return static_cast<uint8_t>(value >> 16); }
  uint8_t green() const { return static_cast<uint8_t>(value >> 8); }
  uint8_t blue() const { return static_cast<uint8_t>(value); }
  bool operator==(const Color&) const = default;
};

struct TextStyle {
  std::optional<Color> color;        // none: the toolkit's default
  std::optional<double> fontSize;    // none: the toolkit's default
  std::optional<int> fontWeight;     // 400 regular, 700 bold; none: the toolkit's default
  std::optional<std::string> fontFamily;
  bool operator==(const TextStyle&) const = default;
};

struct BorderSide {
  Color color{0xFF000000};
  double width = 1.0;
  bool operator==(const BorderSide&) const = default;
};

struct BoxDecoration {
  std::optional<Color> color;       // the fill; none: no fill
  std::optional<BorderSide> border;  // the same on all four sides; none: no border
  double borderRadius = 0;           // the same on all four corners
  bool operator==(const BoxDecoration&) const = default;
};

struct IconThemeData {
  std::optional<Color> color;
  bool operator==(const IconThemeData&) const = default;
};

struct EdgeInsets {
  double left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const EdgeInsets&) const = default;
};

}  // namespace app
