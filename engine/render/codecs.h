#pragma once
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "engine/ui/backends.h"

namespace engine::render {

// Picture files through SDL_image, scaled down with cairo's filter for shrinking (each pixel the average of the
// ones it stands for). No side is ever longer than kMaxSide pixels, so that every renderer can make a texture of
// what it decodes.
class SdlImageDecoder : public ui::ImageDecoder {
 public:
  static constexpr int kMaxSide = 4096;
  std::shared_ptr<const ui::DecodedImage> decodeFile(const std::string& path, ui::DecodeSize size) const override;
  // The device pixels per point of the display the pictures are drawn on (1 until told): the renderer that
  // draws them tells it, from any thread.
  void setDensity(float density) const { density_ = density > 0 ? density : 1; }
  float density() const { return density_; }

 private:
  mutable std::atomic<float> density_{1};
};

// Strokes and PNG files through cairo.
class CairoPictureEncoder : public ui::PictureEncoder {
 public:
  std::shared_ptr<const ui::DecodedImage> drawStrokes(const std::vector<std::vector<ui::Offset>>& strokes, int width,
                                                      int height, ui::Color color, float strokeWidth) const override;
  std::vector<uint8_t> encodePng(const ui::DecodedImage& image) const override;
};

// The renderer's backends for a new view tree: a font registry of its own, the SDL_image decoder and the cairo
// encoder; the fields already set in `given` (the App's network image loader) are kept.
ui::Backends defaultBackends(ui::Backends given = {});

}  // namespace engine::render
