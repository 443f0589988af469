#pragma once
#include <memory>
#include <string>
#include <vector>

#include "engine/ui/backends.h"

namespace engine::render {

// Picture files through SDL_image.
class SdlImageDecoder : public ui::ImageDecoder {
 public:
  std::shared_ptr<const ui::DecodedImage> decodeFile(const std::string& path) const override;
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
