#pragma once
#include <memory>
#include <string>
#include <vector>

#include "engine/ui/geometry.h"
#include "engine/ui/style.h"

namespace engine::ui {

struct DecodedImage;
struct FontHandle;

// What custom painters draw on.
class Canvas {
 public:
  virtual ~Canvas() = default;
  virtual void drawLine(Offset a, Offset b, Color color, float width) = 0;
  virtual void drawPolyline(const std::vector<Offset>& points, Color color, float width) = 0;
  virtual void drawCircle(Offset center, float radius, Color color) = 0;
};

// The drawing surface a laid-out tree paints on (the renderer implements it). Coordinates are in points, as in
// layout; the renderer draws them at its pixel density and puts text and the edges of rectangles on whole device
// pixels.
class PaintContext : public Canvas {
 public:
  virtual void fillRect(const Rect& r, Color color, const BorderRadius& radius) = 0;
  virtual void strokeRect(const Rect& r, Color color, float width, const BorderRadius& radius) = 0;
  virtual void shadow(const Rect& r, const BoxShadow& s, const BorderRadius& radius) = 0;
  virtual void text(Offset topLeft, const std::string& text, const FontHandle& font, Color color) = 0;
  virtual void arc(Offset center, float radius, float fromAngle, float toAngle, Color color, float width) = 0;
  virtual void triangle(Offset a, Offset b, Offset c, Color color) = 0;
  virtual void image(const Rect& dst, const std::shared_ptr<const DecodedImage>& img, const Rect& srcUv) = 0;
  virtual void pushClip(const Rect& r) = 0;
  virtual void popClip() = 0;
  // Seconds since start, for spinning indicators.
  virtual double time() const { return 0; }

  void box(const Rect& r, const BoxDecoration& d);
};

}  // namespace engine::ui
