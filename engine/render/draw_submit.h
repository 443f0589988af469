#pragma once
#include <imgui.h>

#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Color;

namespace engine::render {

// A rectangle of device pixels, from (x0, y0) up to but not including (x1, y1).
struct PixelBox {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return x1 <= x0 || y1 <= y0; }
  long area() const { return empty() ? 0 : long(x1 - x0) * long(y1 - y0); }
  PixelBox intersect(const PixelBox& o) const;
  PixelBox unite(const PixelBox& o) const;
  bool operator==(const PixelBox&) const = default;
};

// A font atlas's texture and the coordinates of its white texel: a triangle whose corners all sample that texel
// is plain colour, and is filled without a texture.
struct WhiteTexel {
  SDL_Texture* texture = nullptr;
  ImVec2 uv{};
};

// Hands a frame's ImGui draw lists to the window system's renderer.
//
// The frame is drawn with fewer textured triangle pixels than the toolkit's stock backend draws it with, to the
// same pixels: plain-colour triangles (those that sample only an atlas's white texel) are filled without a
// texture, and opaque plain-colour rectangles on whole pixels are filled as rectangles without blending. Glyph
// and image quads stay as they are: the software renderer copies such a quad as a rectangle itself.
//
// With `changedOnly`, and where the renderer keeps the last frame's pixels (the software renderer draws into
// the window's own surface, which stays as it was between frames), only the part of the frame whose drawing
// differs from the last one is cleared and drawn again. The frame is cut into tiles; each tile keeps a hash of
// the triangles that reach it, in their draw order, with their clip rectangles and textures. The box around the
// tiles whose hash changed is cleared and drawn again, every command clipped to it and the triangles outside it
// left out. The rest of the frame keeps the last frame's pixels, which were drawn from the same triangles.
class DrawSubmitter {
 public:
  // Tiles are this many device pixels each way.
  static constexpr int kTile = 32;

  // Window events that replace the renderer's surface make the next frame whole.
  DrawSubmitter();
  ~DrawSubmitter();
  DrawSubmitter(const DrawSubmitter&) = delete;
  DrawSubmitter& operator=(const DrawSubmitter&) = delete;

  // The next frame is drawn whole: the pixels kept no longer match what was hashed (a texture was made or
  // replaced, the surface was replaced).
  void invalidate() { valid_ = false; }
  // Draws the frame: the whole of it, or with `changedOnly` the part that differs from the last frame. The
  // background fills what no triangle covers.
  void submit(SDL_Renderer* renderer, const ImDrawData& data, std::span<const WhiteTexel> whiteTexels,
              const SDL_Color& background, bool changedOnly);
  // The part of the frame the last submit cleared and drew again; empty when nothing had changed.
  const PixelBox& lastDrawn() const { return lastDrawn_; }

 private:
  struct Triangle {
    PixelBox box;  // the pixels it may touch, inside its command's clip rectangle
  };
  PixelBox hashFrame(const ImDrawData& data, const PixelBox& screen, uint32_t background, bool& unknownCallback);
  void drawFrame(SDL_Renderer* renderer, const ImDrawData& data, std::span<const WhiteTexel> whiteTexels,
                 const SDL_Color& background, const PixelBox& screen, const PixelBox& region);

  int width_ = 0, height_ = 0, columns_ = 0, rows_ = 0;
  std::atomic<bool> valid_ = false;
  std::vector<uint64_t> tiles_, previous_;
  std::vector<Triangle> triangles_;
  std::vector<ImDrawIdx> run_;
  PixelBox lastDrawn_{};
};

}  // namespace engine::render
