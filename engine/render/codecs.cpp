/*
 * Decodes picture files through SDL_image into straight RGBA, shrinking them through cairo when
 * the requested size or the texture limit calls for it. It also draws strokes and encodes PNG
 * files through cairo. Cairo works on premultiplied native-endian ARGB words, so pixels are
 * premultiplied on the way in and unpremultiplied on the way out. defaultBackends fills the
 * backend slots left empty.
 */
#include "engine/render/codecs.h"

#include <SDL_image.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "engine/render/font_registry.h"

namespace engine::render {

using ui::DecodedImage;

namespace {
// Cairo's PNG write callback: it appends each chunk to the vector passed as the closure and never
// reports failure.
cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
  auto* out = static_cast<std::vector<uint8_t>*>(closure);
  out->insert(out->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}
}  // namespace

namespace {
// Cairo keeps premultiplied native-endian ARGB words; images here are plain RGBA bytes.
std::shared_ptr<DecodedImage> unpremultiplied(cairo_surface_t* surface) {
  // Flushed so cairo's pending drawing is in memory before the bytes are read.
  cairo_surface_flush(surface);
  const int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
  auto img = DecodedImage::create(w, h);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  // A row may be longer than w * 4 bytes, so rows are found by the stride.
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t px{};
      // memcpy reads the native-endian word without an alignment assumption; alpha is then always
      // its top byte.
      std::memcpy(&px, data + size_t(y) * size_t(stride) + size_t(x) * 4, 4);
      uint8_t a = px >> 24;
      // Divides by alpha with rounding and caps at 255; for a = 128 and v = 64, (16320 + 64) / 128
      // = 128. A fully transparent pixel becomes 0 in every channel.
      auto un = [a](uint32_t v) { return a ? uint8_t(std::min(255u, (v * 255 + a / 2) / a)) : uint8_t(0); };
      uint8_t* out = img->rgba.data() + (size_t(y) * size_t(w) + size_t(x)) * 4;
      out[0] = un((px >> 16) & 0xFF);
      out[1] = un((px >> 8) & 0xFF);
      out[2] = un(px & 0xFF);
      out[3] = a;
    }
  return img;
}

// How much a picture of w x h pixels shrinks to be drawn in `box` pixels (1: not at all).
double shrinkFactor(int w, int h, double boxW, double boxH, bool cover) {
  // A box side of zero or less leaves that side unconstrained.
  const double sx = boxW > 0 ? boxW / w : 0, sy = boxH > 0 ? boxH / h : 0;
  double s = 1;
  // Both sides given: cover takes the larger ratio and fills the box, otherwise the smaller one
  // fits inside it. For 2000 x 1000 in a 500 x 500 box that is 0.5 or 0.25.
  if (sx > 0 && sy > 0)
    s = cover ? std::max(sx, sy) : std::min(sx, sy);
  else if (sx > 0 || sy > 0)
    s = std::max(sx, sy);
  // Pictures are never enlarged. An 8000 x 100 picture with no box still gets 4096 / 8000 = 0.512
  // from the next line.
  s = std::min(s, 1.0);
  // Never past the longest side a texture may have.
  return std::min(s, double(SdlImageDecoder::kMaxSide) / std::max(w, h));
}
}  // namespace

namespace {
// SDL's error text, read on the thread that failed; what SDL keeps for this thread (a worker it did not start, so
// it never frees it) goes with it.
std::string takeSdlError() {
  // Copied before SDL_TLSCleanup releases this thread's SDL storage, which holds the error text.
  std::string text = SDL_GetError();
  SDL_TLSCleanup();
  return text;
}
}  // namespace

std::shared_ptr<const DecodedImage> SdlImageDecoder::decodeFile(const std::string& path, ui::DecodeSize size) const {
  SDL_Surface* raw = IMG_Load(path.c_str());
  if (!raw) throw std::runtime_error("Cannot decode image " + path + ": " + takeSdlError());
  // Rejected before shrinkFactor divides by the sides.
  if (raw->w <= 0 || raw->h <= 0) {
    SDL_FreeSurface(raw);
    throw std::runtime_error("Cannot decode image " + path + ": it has no pixels");
  }
  const float d = density_;
  // The requested size is in points; times the density it is in device pixels.
  const double s = shrinkFactor(raw->w, raw->h, double(size.width) * d, double(size.height) * d, size.cover);
  // Each side is at least one pixel: 2000 x 1000 at 0.25 gives 500 x 250.
  const int w = std::max(1, int(std::lround(raw->w * s))), h = std::max(1, int(std::lround(raw->h * s)));
  // With no shrinking, the pixels are converted by SDL and copied row by row, since the pitch may
  // exceed w * 4.
  if (w == raw->w && h == raw->h) {
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_ABGR8888, 0);
    SDL_FreeSurface(raw);
    if (!rgba) throw std::runtime_error("Cannot decode image " + path + ": " + takeSdlError());
    auto img = DecodedImage::create(rgba->w, rgba->h);
    for (int y = 0; y < rgba->h; ++y)
      std::memcpy(img->rgba.data() + size_t(y) * size_t(rgba->w) * 4,
                  static_cast<uint8_t*>(rgba->pixels) + size_t(y) * size_t(rgba->pitch), size_t(rgba->w) * 4);
    SDL_FreeSurface(rgba);
    return img;
  }
  // Shrunk by cairo, which wants premultiplied native-endian ARGB: SDL's ARGB8888, premultiplied in place.
  SDL_Surface* argb = SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_ARGB8888, 0);
  // The original surface is freed whether or not conversion succeeded.
  SDL_FreeSurface(raw);
  if (!argb) throw std::runtime_error("Cannot decode image " + path + ": " + takeSdlError());
  for (int y = 0; y < argb->h; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(argb->pixels) + size_t(y) * size_t(argb->pitch));
    for (int x = 0; x < argb->w; ++x) {
      const uint32_t px = row[x], a = px >> 24;
      // Opaque pixels are already premultiplied.
      if (a == 255) continue;
      // Rounded: v = 255, a = 128 gives (32640 + 127) / 255 = 128.
      auto pre = [a](uint32_t v) { return (v * a + 127) / 255; };
      row[x] = (a << 24) | (pre((px >> 16) & 0xFF) << 16) | (pre((px >> 8) & 0xFF) << 8) | pre(px & 0xFF);
    }
  }
  // Cairo reads SDL's pixels in place, so argb is freed only after source is destroyed.
  cairo_surface_t* source = cairo_image_surface_create_for_data(static_cast<unsigned char*>(argb->pixels),
                                                                CAIRO_FORMAT_ARGB32, argb->w, argb->h, argb->pitch);
  cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(target);
  // Maps the whole source onto the w x h target.
  cairo_scale(cr, double(w) / argb->w, double(h) / argb->h);
  cairo_set_source_surface(cr, source, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  // PAD repeats edge pixels, so the filter does not blend edges with transparent outside.
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  // SOURCE replaces the target's transparent start instead of blending over it.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  // Read before the context is destroyed.
  const cairo_status_t status = cairo_status(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(source);
  SDL_FreeSurface(argb);
  if (status != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(target);
    throw std::runtime_error("Cannot decode image " + path + ": " + cairo_status_to_string(status));
  }
  // Back to straight RGBA for the caller.
  auto img = unpremultiplied(target);
  cairo_surface_destroy(target);
  return img;
}

std::shared_ptr<const DecodedImage> CairoPictureEncoder::drawStrokes(
    const std::vector<std::vector<ui::Offset>>& strokes, int w, int h, ui::Color c, float strokeWidth) const {
  // A new image surface starts fully transparent, so undrawn pixels have alpha 0.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(surface);
  // Colour channels go from 0..255 to cairo's 0..1.
  cairo_set_source_rgba(cr, c.red() / 255.0, c.green() / 255.0, c.blue() / 255.0, c.alpha() / 255.0);
  cairo_set_line_width(cr, strokeWidth);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_GOOD);
  for (auto& stroke : strokes) {
    if (stroke.empty()) continue;
    cairo_move_to(cr, stroke[0].x, stroke[0].y);
    // A one-point stroke becomes a zero-length segment, which the round cap draws as a dot one
    // stroke width across.
    if (stroke.size() == 1) cairo_line_to(cr, stroke[0].x, stroke[0].y);
    for (size_t i = 1; i < stroke.size(); ++i) cairo_line_to(cr, stroke[i].x, stroke[i].y);
    // Each stroke is stroked on its own, so where translucent strokes overlap the colour builds
    // up.
    cairo_stroke(cr);
  }
  cairo_destroy(cr);
  auto img = unpremultiplied(surface);
  cairo_surface_destroy(surface);
  return img;
}

std::vector<uint8_t> CairoPictureEncoder::encodePng(const DecodedImage& image) const {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, image.width, image.height);
  unsigned char* data = cairo_image_surface_get_data(surface);
  int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      // The input is straight RGBA bytes; each pixel is premultiplied and packed into cairo's ARGB
      // word.
      const uint8_t* in = image.rgba.data() + (size_t(y) * size_t(image.width) + size_t(x)) * 4;
      uint32_t a = in[3];
      auto pre = [a](uint32_t v) { return (v * a + 127) / 255; };
      uint32_t px = (a << 24) | (pre(in[0]) << 16) | (pre(in[1]) << 8) | pre(in[2]);
      std::memcpy(data + size_t(y) * size_t(stride) + size_t(x) * 4, &px, 4);
    }
  // Tells cairo its data was written directly.
  cairo_surface_mark_dirty(surface);
  std::vector<uint8_t> out{};
  cairo_status_t st = cairo_surface_write_to_png_stream(surface, appendBytes, &out);
  cairo_surface_destroy(surface);
  if (st != CAIRO_STATUS_SUCCESS)
    throw std::runtime_error(std::string("PNG encoding failed: ") + cairo_status_to_string(st));
  return out;
}

// Only empty slots are filled; the font registry is given the assets from `given`.
ui::Backends defaultBackends(ui::Backends given) {
  if (!given.text) given.text = std::make_shared<FontRegistry>(given.assets.get());
  if (!given.images) given.images = std::make_shared<SdlImageDecoder>();
  if (!given.pictures) given.pictures = std::make_shared<CairoPictureEncoder>();
  return given;
}

}  // namespace engine::render
