#pragma once
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "engine/ui/text_measurer.h"

struct ImFont;
struct ImFontAtlas;

namespace engine::render {

// The faces shared by layout (measuring) and the renderer (drawing), so both agree. One per view tree; a
// FontHandle's face is the ImFont it baked. Sizes and measurements are in points; the glyphs are rasterized at the
// density (device pixels per point) the renderer draws at.
//
// Each face has a glyph atlas of its own, so baking a face costs that face only (one shared atlas would rasterize
// every face again each time one is added). The renderer's ImGui context holds an atlas of its own that no text is
// drawn with.
// An atlas whose texture needs uploading (new, or baked again) has a null TexID.
class FontRegistry : public ui::TextMeasurer {
 public:
  FontRegistry();
  ~FontRegistry() override;
  FontRegistry(const FontRegistry&) = delete;
  FontRegistry& operator=(const FontRegistry&) = delete;

  // Files of a family; families that are not registered fall back to the default one.
  void registerFamily(const std::string& family, const std::string& regularFile, const std::string& boldFile);
  void setDefaultFamily(const std::string& family);

  // Bakes the face on first use.
  const ui::FontHandle& font(const ui::TextStyle& style, float textScale = 1.0f) override;
  const ui::FontHandle& font(const std::string& family, float emSize, bool bold) override;
  float measure(const ui::FontHandle& f, const std::string& text) const override;
  std::vector<ui::TextLine> breakLines(const ui::FontHandle& f, const std::string& text, float maxWidth) const override;
  uint64_t generation() const override { return generation_; }

  // Device pixels per point the glyphs are rasterized for (1 until a renderer sets its own). Changing it bakes the
  // faces again in place: handles stay valid and texts measure the same in points, but the glyph tables are new,
  // so generation() changes and what was measured is measured again.
  float density() const { return density_; }
  void setDensity(float density);

  static ImFont* imFont(const ui::FontHandle& f) { return const_cast<ImFont*>(static_cast<const ImFont*>(f.face)); }
  // The atlas the renderer's ImGui context holds: the default family's regular face with the space and '?' only.
  ImFontAtlas* atlas();
  // Every face's atlas.
  std::vector<ImFontAtlas*> atlases() const;
  // Marks every atlas as not uploaded (a renderer's textures die with it).
  void forgetTextures();
  std::vector<std::tuple<std::string, float, bool>> bakedFaces() const;

 private:
  struct Family {
    std::string regular, bold;
  };
  struct FontFile {
    std::vector<unsigned char> data;
    float emRatio = 1;  // the em square's height over ascent minus descent
  };
  struct AtlasDeleter {
    void operator()(ImFontAtlas* atlas) const;
  };
  struct Face {
    ui::FontHandle handle;
    std::unique_ptr<ImFontAtlas, AtlasDeleter> atlas;
  };
  const std::string& resolveFamily(const std::string& family) const;
  FontFile& fontFile(const std::string& path);
  void bake(ImFontAtlas& atlas, float points) const;

  std::map<std::string, Family> families_{};
  std::string defaultFamily_ = "Inter";
  // Read once; the atlases rasterize from these bytes and do not own them (declared before the faces, so they
  // outlive them).
  std::map<std::string, FontFile> files_{};
  // Looked up on every text layout, so found without building a key.
  std::map<std::tuple<std::string, int, bool>, Face, std::less<>> faces_{};
  std::unique_ptr<ImFontAtlas, AtlasDeleter> contextAtlas_;
  float density_ = 1;
  uint64_t generation_ = 1;
};

}  // namespace engine::render
