#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/ui/style.h"

namespace engine::ui {

// One face at one size and weight, as the text measurer made it. `face` is the measurer's own handle; only the
// painter that shares the measurer (the renderer) looks inside it.
struct FontHandle {
  const void* face = nullptr;
  float bakedSize = 0;  // the face's height (ascent - descent), in points like every size here
  float emSize = 0;     // the style's font size
  float lineHeight = 0;
};

struct TextLine {
  std::string text{};
  float width = 0;
};

// Measures text for layout. The renderer provides it, so what layout measures is what it draws.
class TextMeasurer {
 public:
  virtual ~TextMeasurer() = default;
  // The face of a style at a text scale; the handle stays valid as long as the measurer.
  virtual const FontHandle& font(const TextStyle& style, float textScale = 1.0f) = 0;
  virtual const FontHandle& font(const std::string& family, float emSize, bool bold) = 0;
  virtual float measure(const FontHandle& font, const std::string& text) const = 0;
  // Breaks text into lines no wider than maxWidth (at spaces where it can; "\n" always breaks).
  virtual std::vector<TextLine> breakLines(const FontHandle& font, const std::string& text, float maxWidth) const = 0;
  // Changes whenever widths measured before may no longer hold (the faces were rasterized again, for another
  // pixel density): what was measured with an older generation is measured again.
  virtual uint64_t generation() const { return 0; }
};

constexpr float kDefaultFontSize = 14;

}  // namespace engine::ui
