#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/runtime/utf8.h"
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
  // The width of a one-line text up to each of its character boundaries, measured in one pass: entry i is where
  // its i-th character starts (entry 0 is 0) and the last entry is the whole text's width. By default the
  // characters' own widths added up.
  virtual std::vector<float> caretStops(const FontHandle& font, const std::string& text) const {
    std::vector<float> stops{0};
    stops.reserve(utf8::characterCount(text) + 1);
    float x = 0;
    for (size_t at = 0; at < text.size();) {
      const size_t next = utf8::nextBoundary(text, at);
      x += measure(font, text.substr(at, next - at));
      stops.push_back(x);
      at = next;
    }
    return stops;
  }
  // Breaks text into lines no wider than maxWidth (at spaces where it can; "\n" always breaks).
  virtual std::vector<TextLine> breakLines(const FontHandle& font, const std::string& text, float maxWidth) const = 0;
  // Changes whenever widths measured before may no longer hold (the faces were rasterized again, for another
  // pixel density): what was measured with an older generation is measured again.
  virtual uint64_t generation() const { return 0; }
};

constexpr float kDefaultFontSize = 14;

}  // namespace engine::ui
