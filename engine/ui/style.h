#pragma once
#include <optional>
#include <string>
#include <vector>

#include "engine/ui/geometry.h"

namespace engine::ui {

enum class FontWeight { normal = 400, w500 = 500, w600 = 600, bold = 700 };
enum class TextAlign { left, center, right, start };

// Unset fields take the surrounding default (size 14, black87, normal weight).
struct TextStyle {
  std::optional<Color> color{};
  std::optional<float> fontSize{};
  std::optional<FontWeight> fontWeight{};
  std::string fontFamily{};  // empty: the default family

  TextStyle merge(const TextStyle& over) const {
    TextStyle s = *this;
    if (over.color) s.color = over.color;
    if (over.fontSize) s.fontSize = over.fontSize;
    if (over.fontWeight) s.fontWeight = over.fontWeight;
    if (!over.fontFamily.empty()) s.fontFamily = over.fontFamily;
    return s;
  }
  TextStyle copyWith(std::optional<Color> c, std::optional<float> size = std::nullopt) const {
    TextStyle s = *this;
    if (c) s.color = c;
    if (size) s.fontSize = size;
    return s;
  }
  bool bold() const { return fontWeight && int(*fontWeight) >= 600; }
  bool operator==(const TextStyle&) const = default;
};

struct BorderSide {
  Color color = Colors::black;
  float width = 1;  // 0 draws a hairline
  bool operator==(const BorderSide&) const = default;
};

struct BoxShadow {
  Color color = Color(0x42000000);
  Offset offset{};
  float blurRadius = 0;
  float spreadRadius = 0;
  bool operator==(const BoxShadow&) const = default;
};

struct BoxDecoration {
  std::optional<Color> color{};
  std::optional<BorderSide> border{};  // the same side on all four edges
  BorderRadius borderRadius{};
  std::vector<BoxShadow> boxShadow{};
  bool circle = false;
  bool operator==(const BoxDecoration&) const = default;
};

// Material elevation as a soft shadow below the box.
std::vector<BoxShadow> elevationShadow(float elevation);

}  // namespace engine::ui
