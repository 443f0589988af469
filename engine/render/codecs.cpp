#include "engine/render/codecs.h"

#include <SDL_image.h>
#include <cairo.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "engine/render/font_registry.h"

namespace engine::render {

using ui::DecodedImage;

namespace {
cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
  auto* out = static_cast<std::vector<uint8_t>*>(closure);
  out->insert(out->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}
}  // namespace

std::shared_ptr<const DecodedImage> SdlImageDecoder::decodeFile(const std::string& path) const {
  SDL_Surface* raw = IMG_Load(path.c_str());
  if (!raw) throw std::runtime_error("Cannot decode image " + path + ": " + IMG_GetError());
  SDL_Surface* rgba = SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_ABGR8888, 0);
  SDL_FreeSurface(raw);
  if (!rgba) throw std::runtime_error("Cannot convert image " + path);
  auto img = DecodedImage::create(rgba->w, rgba->h);
  for (int y = 0; y < rgba->h; ++y)
    std::memcpy(img->rgba.data() + size_t(y) * size_t(rgba->w) * 4,
                static_cast<uint8_t*>(rgba->pixels) + size_t(y) * size_t(rgba->pitch), size_t(rgba->w) * 4);
  SDL_FreeSurface(rgba);
  return img;
}

std::shared_ptr<const DecodedImage> CairoPictureEncoder::drawStrokes(
    const std::vector<std::vector<ui::Offset>>& strokes, int w, int h, ui::Color c, float strokeWidth) const {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgba(cr, c.red() / 255.0, c.green() / 255.0, c.blue() / 255.0, c.alpha() / 255.0);
  cairo_set_line_width(cr, strokeWidth);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_GOOD);
  for (auto& stroke : strokes) {
    if (stroke.empty()) continue;
    cairo_move_to(cr, stroke[0].x, stroke[0].y);
    if (stroke.size() == 1) cairo_line_to(cr, stroke[0].x, stroke[0].y);
    for (size_t i = 1; i < stroke.size(); ++i) cairo_line_to(cr, stroke[i].x, stroke[i].y);
    cairo_stroke(cr);
  }
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  // Cairo keeps premultiplied BGRA words; images here are plain RGBA bytes.
  auto img = DecodedImage::create(w, h);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t px{};
      std::memcpy(&px, data + size_t(y) * size_t(stride) + size_t(x) * 4, 4);
      uint8_t a = px >> 24;
      auto un = [a](uint32_t v) { return a ? uint8_t(std::min(255u, (v * 255 + a / 2) / a)) : uint8_t(0); };
      uint8_t* out = img->rgba.data() + (size_t(y) * size_t(w) + size_t(x)) * 4;
      out[0] = un((px >> 16) & 0xFF);
      out[1] = un((px >> 8) & 0xFF);
      out[2] = un(px & 0xFF);
      out[3] = a;
    }
  cairo_surface_destroy(surface);
  return img;
}

std::vector<uint8_t> CairoPictureEncoder::encodePng(const DecodedImage& image) const {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, image.width, image.height);
  unsigned char* data = cairo_image_surface_get_data(surface);
  int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      const uint8_t* in = image.rgba.data() + (size_t(y) * size_t(image.width) + size_t(x)) * 4;
      uint32_t a = in[3];
      auto pre = [a](uint32_t v) { return (v * a + 127) / 255; };
      uint32_t px = (a << 24) | (pre(in[0]) << 16) | (pre(in[1]) << 8) | pre(in[2]);
      std::memcpy(data + size_t(y) * size_t(stride) + size_t(x) * 4, &px, 4);
    }
  cairo_surface_mark_dirty(surface);
  std::vector<uint8_t> out{};
  cairo_status_t st = cairo_surface_write_to_png_stream(surface, appendBytes, &out);
  cairo_surface_destroy(surface);
  if (st != CAIRO_STATUS_SUCCESS)
    throw std::runtime_error(std::string("PNG encoding failed: ") + cairo_status_to_string(st));
  return out;
}

ui::Backends defaultBackends(ui::Backends given) {
  if (!given.text) given.text = std::make_shared<FontRegistry>(given.assets.get());
  if (!given.images) given.images = std::make_shared<SdlImageDecoder>();
  if (!given.pictures) given.pictures = std::make_shared<CairoPictureEncoder>();
  return given;
}

}  // namespace engine::render
