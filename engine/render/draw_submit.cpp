/*
 * Draws ImGui frames through an SDL renderer and, when asked and the renderer is SDL's software
 * one, redraws only what changed. hashFrame hashes each triangle into a grid of kTile-pixel tiles
 * and records each triangle's pixel box in draw order in triangles_. submit compares the grid with
 * the last frame's, grows the changed box so that no textured triangle is cut, and passes it to
 * drawFrame. drawFrame walks the commands in the same order, indexing triangles_ in step with
 * them, and fills plain-colour triangles and rectangles without a texture. valid_ may be cleared
 * from the event watch at any time; a cleared valid_ or a size change makes the next frame whole.
 */
#include "engine/render/draw_submit.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace engine::render {

// The result may be inverted; callers test empty().
PixelBox PixelBox::intersect(const PixelBox& o) const {
  return {std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
}

// The bounding box of both, not their exact union. An empty side is ignored, so unite starts
// cleanly from an empty box.
PixelBox PixelBox::unite(const PixelBox& o) const {
  if (empty()) return o;
  if (o.empty()) return *this;
  return {std::min(x0, o.x0), std::min(y0, o.y0), std::max(x1, o.x1), std::max(y1, o.y1)};
}

namespace {

// Not commutative, so the order of mixed values changes the hash; tile hashes therefore depend on
// draw order.
uint64_t mix(uint64_t h, uint64_t v) {
  h ^= v;
  h *= 0x9E3779B97F4A7C15ull;
  return h ^ (h >> 29);
}

// Uses the float bit patterns, so 0.0 and -0.0 hash differently.
uint64_t bits(ImVec2 v) {
  uint32_t x = 0, y = 0;
  std::memcpy(&x, &v.x, 4);
  std::memcpy(&y, &v.y, 4);
  return (uint64_t(x) << 32) | y;
}

// A command's clip rectangle in the frame's pixels, cut to whole pixels as the stock backend cuts it.
PixelBox clipOf(const ImDrawCmd& cmd, const ImDrawData& data, const PixelBox& screen) {
  float minX = std::max(0.f, cmd.ClipRect.x - data.DisplayPos.x);
  float minY = std::max(0.f, cmd.ClipRect.y - data.DisplayPos.y);
  float maxX = std::min(float(screen.x1), cmd.ClipRect.z - data.DisplayPos.x);
  float maxY = std::min(float(screen.y1), cmd.ClipRect.w - data.DisplayPos.y);
  // The clip rectangle is empty when it lies off screen or has no area.
  if (maxX <= minX || maxY <= minY) return {};
  const int x = int(minX), y = int(minY);
  // The widths are truncated, not the far edges: 10.7..50.2 gives x0 = 10, x1 = 49.
  return {x, y, x + int(maxX - minX), y + int(maxY - minY)};
}

SDL_Rect sdlRect(const PixelBox& b) { return {b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0}; }

// Null when the texture is not a listed atlas; samples() then never matches.
const ImVec2* whiteOf(std::span<const WhiteTexel> whites, ImTextureID texture) {
  for (const auto& w : whites)
    if (reinterpret_cast<ImTextureID>(w.texture) == texture) return &w.uv;
  return nullptr;
}

// True only for exact whole numbers.
bool whole(float v) { return v == std::floor(v); }

bool opaque(const ImDrawVert& v) { return (v.col >> IM_COL32_A_SHIFT) == 0xFF; }

// Exact match of both coordinates.
bool samples(const ImVec2* texel, const ImDrawVert& v) { return texel && v.uv.x == texel->x && v.uv.y == texel->y; }

// All three corners of the triangle at `idx` sample the texel: the triangle is of its vertices' colour alone.
bool samplesOnly(const ImVec2* texel, const ImDrawVert* vtx, const ImDrawIdx* idx) {
  return samples(texel, vtx[idx[0]]) && samples(texel, vtx[idx[1]]) && samples(texel, vtx[idx[2]]);
}

// Called as the window system queues each event, whoever reads the queue.
int invalidateOnNewSurface(void* submitter, SDL_Event* event) {
  const bool resized = event->type == SDL_WINDOWEVENT && (event->window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
                                                          event->window.event == SDL_WINDOWEVENT_RESIZED);
  // Resizes and renderer resets make the kept pixels unreliable.
  if (resized || event->type == SDL_RENDER_TARGETS_RESET || event->type == SDL_RENDER_DEVICE_RESET)
    static_cast<DrawSubmitter*>(submitter)->invalidate();
  return 1;
}

}  // namespace

// The watch holds this pointer, so copying is deleted and the destructor removes the watch.
DrawSubmitter::DrawSubmitter() { SDL_AddEventWatch(&invalidateOnNewSurface, this); }

DrawSubmitter::~DrawSubmitter() { SDL_DelEventWatch(&invalidateOnNewSurface, this); }

PixelBox DrawSubmitter::hashFrame(const ImDrawData& data, const PixelBox& screen, uint32_t background,
                                  bool& unknownCallback) {
  // Each tile starts from the same seed: the background and the frame's size are part of every tile's picture.
  const uint64_t seed = mix(mix(uint64_t(width_) << 32 | uint64_t(height_), 0x5EED), background);
  // Every tile is reset to the seed each frame.
  std::fill(tiles_.begin(), tiles_.end(), seed);
  // Rebuilt in draw order; drawFrame and submit index it in that same order.
  triangles_.clear();
  for (int n = 0; n < data.CmdListsCount; ++n) {
    const ImDrawList& list = *data.CmdLists[n];
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
      if (cmd.UserCallback) {
        // What an unknown callback draws cannot be hashed, so the frame is drawn whole. Reset
        // callbacks draw nothing.
        if (cmd.UserCallback != ImDrawCallback_ResetRenderState) unknownCallback = true;
        continue;
      }
      const PixelBox clip = clipOf(cmd, data, screen);
      const ImDrawVert* vtx = list.VtxBuffer.Data + cmd.VtxOffset;
      const ImDrawIdx* idx = list.IdxBuffer.Data + cmd.IdxOffset;
      // The texture and the clip rectangle go into every triangle's hash, so changing either
      // redraws the tiles involved.
      const uint64_t commandHash =
          mix(mix(reinterpret_cast<uintptr_t>(cmd.TextureId), uint64_t(uint32_t(clip.x0)) << 32 | uint32_t(clip.y0)),
              uint64_t(uint32_t(clip.x1)) << 32 | uint32_t(clip.y1));
      // Only whole triangles count: ElemCount 7 gives two.
      for (unsigned k = 0; k + 2 < cmd.ElemCount; k += 3) {
        const ImDrawVert& a = vtx[idx[k]];
        const ImDrawVert& b = vtx[idx[k + 1]];
        const ImDrawVert& c = vtx[idx[k + 2]];
        // The pixels the triangle may touch, with a pixel to spare: a quad the renderer turns into a rectangle
        // cuts its corners to whole pixels.
        const float minX = std::min({a.pos.x, b.pos.x, c.pos.x}), maxX = std::max({a.pos.x, b.pos.x, c.pos.x});
        const float minY = std::min({a.pos.y, b.pos.y, c.pos.y}), maxY = std::max({a.pos.y, b.pos.y, c.pos.y});
        // Clamped to -1 and the screen edge plus one before floor and ceil, which keeps huge
        // coordinates in int range. x from 10.5 to 20.2 gives 9..22.
        PixelBox box{int(std::floor(std::max(minX, -1.f))) - 1, int(std::floor(std::max(minY, -1.f))) - 1,
                     int(std::ceil(std::min(maxX, float(screen.x1) + 1))) + 1,
                     int(std::ceil(std::min(maxY, float(screen.y1) + 1))) + 1};
        box = box.intersect(clip);
        // Pushed even when empty, so the index stays in step with the draw loops.
        triangles_.push_back({box});
        if (box.empty() || tiles_.empty()) continue;
        uint64_t h = commandHash;
        // Position, texture coordinates and colour of each corner.
        for (const ImDrawVert* v : {&a, &b, &c}) h = mix(mix(mix(h, bits(v->pos)), bits(v->uv)), v->col);
        // The last tile column holds pixel x1 - 1: a box from 30 to 70 touches columns 0 to 2.
        const int tx0 = box.x0 / kTile, tx1 = (box.x1 - 1) / kTile;
        const int ty0 = box.y0 / kTile, ty1 = (box.y1 - 1) / kTile;
        for (int ty = ty0; ty <= ty1; ++ty) {
          uint64_t* row = tiles_.data() + size_t(ty) * size_t(columns_);
          for (int tx = tx0; tx <= tx1; ++tx) row[tx] = mix(row[tx], h);
        }
      }
    }
  }
  PixelBox changed{};
  // No last frame, or a different grid: everything counts as changed. This follows the triangle
  // loop, so triangles_ is filled anyway.
  if (previous_.size() != tiles_.size()) return screen;
  for (int ty = 0; ty < rows_; ++ty)
    for (int tx = 0; tx < columns_; ++tx) {
      const size_t i = size_t(ty) * size_t(columns_) + size_t(tx);
      if (tiles_[i] != previous_[i])
        changed = changed.unite(PixelBox{tx * kTile, ty * kTile, (tx + 1) * kTile, (ty + 1) * kTile});
    }
  // Edge tiles reach past the screen and are cut back.
  return changed.intersect(screen);
}

void DrawSubmitter::submit(SDL_Renderer* renderer, const ImDrawData& data, std::span<const WhiteTexel> whiteTexels,
                           const SDL_Color& background, bool changedOnly) {
  int w = 0, h = 0;
  SDL_GetRendererOutputSize(renderer, &w, &h);
  // Stays empty when nothing is drawn.
  lastDrawn_ = {};
  if (w <= 0 || h <= 0) return;
  const PixelBox screen{0, 0, w, h};
  if (w != width_ || h != height_) {
    width_ = w;
    height_ = h;
    // Rounded up: 1000 pixels wide gives 32 columns.
    columns_ = (w + kTile - 1) / kTile;
    rows_ = (h + kTile - 1) / kTile;
    tiles_.assign(size_t(columns_) * size_t(rows_), 0);
    // Emptied so the next hashFrame reports the whole screen.
    previous_.clear();
    valid_ = false;
  }
  // Only the software renderer keeps the last frame's pixels where nothing is drawn over them.
  SDL_RendererInfo info{};
  const bool keeps = SDL_GetRendererInfo(renderer, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE) != 0;
  bool unknownCallback = false;
  PixelBox region = screen;
  if (changedOnly && keeps) {
    // The background colour goes into the seed, so changing it redraws every tile.
    const uint32_t colour = uint32_t(background.r) << 16 | uint32_t(background.g) << 8 | background.b;
    const PixelBox changed = hashFrame(data, screen, colour, unknownCallback);
    // The changed box is used only when the kept pixels match the last hash and this frame has no
    // unknown callback; otherwise the whole screen is drawn.
    if (valid_ && !unknownCallback) region = changed;
    // previous_ now holds this frame's hashes for the next comparison.
    std::swap(tiles_, previous_);
    // After the first frame the swapped-in vector is empty and is resized, since hashFrame fills
    // tiles_ in place.
    if (tiles_.size() != previous_.size()) tiles_.assign(previous_.size(), 0);
    valid_ = !unknownCallback;
  } else {
    triangles_.clear();
    // An empty triangles_ tells drawFrame to draw every triangle.
    valid_ = false;
  }
  // Nothing changed: no pixel is touched.
  if (region.empty()) return;

  if (!(region == screen)) {
    // A textured quad is copied as a rectangle, scaled; cut by the region its texels could land a pixel apart
    // from where the whole copy puts them, so the region takes in whole each textured triangle it reaches (only
    // the opaque plain-colour ones, filled without a texture, are cut exactly).
    for (bool grew = true; grew;) {
      grew = false;
      size_t t = 0;
      for (int n = 0; n < data.CmdListsCount; ++n)
        for (const ImDrawCmd& cmd : data.CmdLists[n]->CmdBuffer) {
          if (cmd.UserCallback) continue;
          const ImVec2* white = whiteOf(whiteTexels, cmd.TextureId);
          const ImDrawVert* vtx = data.CmdLists[n]->VtxBuffer.Data + cmd.VtxOffset;
          const ImDrawIdx* idx = data.CmdLists[n]->IdxBuffer.Data + cmd.IdxOffset;
          for (unsigned k = 0; k + 2 < cmd.ElemCount; k += 3, ++t) {
            const PixelBox& box = triangles_[t].box;
            // Triangles wholly outside or wholly inside need nothing.
            if (box.intersect(region).empty() || box.intersect(region) == box) continue;
            if (samplesOnly(white, vtx, idx + k) && opaque(vtx[idx[k]]) && opaque(vtx[idx[k + 1]]) &&
                opaque(vtx[idx[k + 2]]))
              continue;
            region = region.unite(box);
            grew = true;
          }
        }
    }
  }
  // Drawn with the region, possibly the whole screen.
  drawFrame(renderer, data, whiteTexels, background, screen, region);
  lastDrawn_ = region;
}

void DrawSubmitter::drawFrame(SDL_Renderer* renderer, const ImDrawData& data, std::span<const WhiteTexel> whiteTexels,
                              const SDL_Color& background, const PixelBox& screen, const PixelBox& region) {
  SDL_BlendMode savedMode = SDL_BLENDMODE_NONE;
  // The renderer's blend mode and draw colour are saved here and restored at the end.
  SDL_GetRenderDrawBlendMode(renderer, &savedMode);
  SDL_RenderSetViewport(renderer, nullptr);
  const SDL_Rect all = sdlRect(region);
  SDL_RenderSetClipRect(renderer, &all);
  Uint8 r = 0, g = 0, b = 0, a = 0;
  SDL_GetRenderDrawColor(renderer, &r, &g, &b, &a);
  SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
  SDL_SetRenderDrawColor(renderer, background.r, background.g, background.b, 255);
  // The region is cleared to the opaque background, replacing the kept pixels.
  SDL_RenderFillRect(renderer, &all);
  // Plain-colour triangles blend with the draw colour's mode, as the texture's would.
  SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);

  // triangles_ is filled only when hashFrame ran this frame.
  const bool partial = !triangles_.empty();
  size_t t = 0;
  for (int n = 0; n < data.CmdListsCount; ++n) {
    const ImDrawList& list = *data.CmdLists[n];
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
      if (cmd.UserCallback) {
        if (cmd.UserCallback == ImDrawCallback_ResetRenderState) {
          // Resetting here only restores the full-frame viewport.
          SDL_RenderSetViewport(renderer, nullptr);
        } else {
          // Other callbacks run with their list and command, as ImGui expects.
          cmd.UserCallback(&list, &cmd);
        }
        continue;
      }
      const unsigned count = cmd.ElemCount / 3;
      const PixelBox clip = clipOf(cmd, data, screen).intersect(region);
      if (clip.empty()) {
        // Skipped commands still advance the triangle index.
        if (partial) t += count;
        continue;
      }
      const SDL_Rect clipRect = sdlRect(clip);
      SDL_RenderSetClipRect(renderer, &clipRect);
      auto* texture = static_cast<SDL_Texture*>(cmd.GetTexID());
      const ImVec2* white = whiteOf(whiteTexels, cmd.TextureId);
      const ImDrawVert* vtx = list.VtxBuffer.Data + cmd.VtxOffset;
      const ImDrawIdx* idx = list.IdxBuffer.Data + cmd.IdxOffset;
      // The vertices from this command's offset to the end of the list's buffer.
      const int vertices = list.VtxBuffer.Size - int(cmd.VtxOffset);
      // Strided pointers into ImDrawVert for SDL_RenderGeometryRaw; the packed colour is read as
      // four bytes.
      const auto* xy = reinterpret_cast<const float*>(reinterpret_cast<const char*>(vtx) + offsetof(ImDrawVert, pos));
      const auto* uv = reinterpret_cast<const float*>(reinterpret_cast<const char*>(vtx) + offsetof(ImDrawVert, uv));
      const auto* colour =
          reinterpret_cast<const SDL_Color*>(reinterpret_cast<const char*>(vtx) + offsetof(ImDrawVert, col));
      bool runFlat = false;
      run_.clear();
      // Draws the queued triangles in one call, untextured when runFlat, and empties the queue.
      auto flush = [&] {
        if (run_.empty()) return;
        SDL_RenderGeometryRaw(renderer, runFlat ? nullptr : texture, xy, int(sizeof(ImDrawVert)), colour,
                              int(sizeof(ImDrawVert)), runFlat ? nullptr : uv, int(sizeof(ImDrawVert)), vertices,
                              run_.data(), int(run_.size()), int(sizeof(ImDrawIdx)));
        run_.clear();
      };
      for (unsigned k = 0; k < count; ++k) {
        // Triangles whose box misses the clip are left out. Their pixels keep the last frame's
        // drawing.
        if (partial && triangles_[t + k].box.intersect(clip).empty()) continue;
        const ImDrawIdx* tri = idx + size_t{3} * k;
        const ImDrawIdx i0 = tri[0], i1 = tri[1], i2 = tri[2];
        const bool flat = samplesOnly(white, vtx, tri);
        // The next triangle must share a and c and sample the white texel too.
        if (flat && k + 1 < count && tri[3] == i0 && tri[4] == i2 && samples(white, vtx[tri[5]])) {
          // Two triangles (a, b, c) and (a, c, d) of one opaque colour that make an upright rectangle on whole
          // pixels: filled as one, without blending.
          const ImDrawIdx i3 = tri[5];
          const ImDrawVert &va = vtx[i0], &vb = vtx[i1], &vc = vtx[i2], &vd = vtx[i3];
          const bool rect = va.pos.y == vb.pos.y && vb.pos.x == vc.pos.x && vc.pos.y == vd.pos.y &&
                            vd.pos.x == va.pos.x && va.pos.x < vb.pos.x && va.pos.y < vd.pos.y;
          const ImU32 c = va.col;
          if (rect && (c >> IM_COL32_A_SHIFT) == 0xFF && vb.col == c && vc.col == c && vd.col == c && whole(va.pos.x) &&
              whole(va.pos.y) && whole(vc.pos.x) && whole(vc.pos.y)) {
            // Flushed first, so the queued triangles are drawn beneath the rectangle in order.
            flush();
            const SDL_Rect fill{int(va.pos.x), int(va.pos.y), int(vc.pos.x - va.pos.x), int(vc.pos.y - va.pos.y)};
            SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
            SDL_SetRenderDrawColor(renderer, Uint8(c >> IM_COL32_R_SHIFT), Uint8(c >> IM_COL32_G_SHIFT),
                                   Uint8(c >> IM_COL32_B_SHIFT), 255);
            SDL_RenderFillRect(renderer, &fill);
            SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
            // The pair's second triangle is consumed too.
            ++k;
            continue;
          }
        }
        // Only opaque ones: blended, the software renderer rounds a fill's blend otherwise than a texture's.
        const bool untextured = flat && opaque(vtx[i0]) && opaque(vtx[i1]) && opaque(vtx[i2]);
        // A change between textured and untextured flushes, so each call holds one kind and draw
        // order is kept.
        if (untextured != runFlat) flush();
        runFlat = untextured;
        run_.insert(run_.end(), {i0, i1, i2});
      }
      flush();
      if (partial) t += count;
    }
  }
  // The renderer's clip, blend mode and draw colour are restored.
  SDL_RenderSetClipRect(renderer, nullptr);
  SDL_SetRenderDrawBlendMode(renderer, savedMode);
  SDL_SetRenderDrawColor(renderer, r, g, b, a);
}

}  // namespace engine::render
