// The frame a renderer last drew, read back as RGB pixels (0xRRGGBB), for the tests that look at what is
// drawn rather than at the view tree.
#pragma once

#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/render/renderer.h"

namespace testing_support {

struct FramePicture {
  int width = 0, height = 0;
  std::vector<uint32_t> rgb;
  uint32_t at(int x, int y) const { return rgb[size_t(y) * size_t(width) + size_t(x)]; }
  // The pixels of a rectangle (in pixels), row by row.
  std::vector<uint32_t> crop(int x0, int y0, int x1, int y1) const {
    std::vector<uint32_t> out;
    for (int y = std::max(0, y0); y < std::min(height, y1); ++y)
      for (int x = std::max(0, x0); x < std::min(width, x1); ++x) out.push_back(at(x, y));
    return out;
  }
  bool operator==(const FramePicture&) const = default;
};

// Reads the last frame back through the renderer's own PNG writer, as a screenshot sees it.
inline FramePicture readFrame(engine::render::Renderer& renderer) {
  static std::atomic<int> serial{0};
  const auto path = std::filesystem::temp_directory_path() /
                    ("vintrel_frame_" + std::to_string(::getpid()) + "_" + std::to_string(serial++) + ".png");
  EXPECT_TRUE(renderer.writePng(path.string()));
  SDL_Surface* png = IMG_Load(path.c_str());
  std::filesystem::remove(path);
  FramePicture out;
  if (!png) return out;
  SDL_Surface* rgba = SDL_ConvertSurfaceFormat(png, SDL_PIXELFORMAT_ABGR8888, 0);
  SDL_FreeSurface(png);
  out.width = rgba->w;
  out.height = rgba->h;
  out.rgb.reserve(size_t(rgba->w) * size_t(rgba->h));
  for (int y = 0; y < rgba->h; ++y)
    for (int x = 0; x < rgba->w; ++x) {
      auto* p = static_cast<uint8_t*>(rgba->pixels) + y * rgba->pitch + x * 4;
      out.rgb.push_back((uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2]);
    }
  SDL_FreeSurface(rgba);
  return out;
}

}  // namespace testing_support
