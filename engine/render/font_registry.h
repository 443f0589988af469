#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "engine/ui/text_measurer.h"

namespace engine::ui {
class AssetBundle;
}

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
//
// A face holds the app font's Latin glyphs. A character a text needs that the face lacks is added to that face
// when the text is first measured: from the app's font file when it has the character, else from a fallback font
// that fontconfig names for it (Noto for most scripts). The face's atlas is then baked again with only the
// characters texts asked for merged in, so a screen of Latin text loads no fallback font and does not start
// fontconfig at all.
class FontRegistry : public ui::TextMeasurer {
 public:
  // The app's fonts come from `assets`' fonts folder when it has them (no bundle: Inter only).
  explicit FontRegistry(const ui::AssetBundle* assets = nullptr);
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
  std::vector<float> caretStops(const ui::FontHandle& f, const std::string& text) const override;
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

  // Adds to the face the characters of the text it lacks, baking its atlas again when one was added (measuring
  // does this for every text it measures). Not while a frame that draws with the face is being put together: its
  // texture and glyph places change.
  void addGlyphs(const ui::FontHandle& f, std::string_view text) const;
  // For a text drawn without having been measured: notes the characters it lacks, for addNotedGlyphs to add
  // before the next frame. True when something was noted.
  bool noteGlyphs(const ui::FontHandle& f, std::string_view text) const;
  // Adds what noteGlyphs noted; true when an atlas was baked again.
  bool addNotedGlyphs() const;
  bool hasNotedGlyphs() const { return !noted_.empty(); }
  // The fallback font files mapped so far (none until a text needs a character the app's font lacks), and
  // whether fontconfig was started.
  size_t fallbackFilesLoaded() const;
  bool fontconfigStarted() const;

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
  // Characters merged into a face from one font file (the app's own or a fallback), in the atlas config after
  // the face's own.
  struct MergedPart {
    const unsigned char* data = nullptr;
    size_t size = 0;
    int index = 0;  // the face in a font collection
    float emRatio = 1;
    std::set<uint16_t> chars{};
    std::vector<uint16_t> ranges{};  // what the atlas reads: pairs of first and last, then 0
  };
  struct Face {
    ui::FontHandle handle;
    std::unique_ptr<ImFontAtlas, AtlasDeleter> atlas;
    int px = 0;
    bool bold = false;
    const FontFile* file = nullptr;
    // Grows as texts need characters; measuring (logically const) adds to it.
    mutable std::vector<MergedPart> merged{};
    mutable std::set<uint16_t> tried{};  // characters looked for, found or not
  };
  struct Fallbacks;
  const std::string& resolveFamily(const std::string& family) const;
  FontFile& fontFile(const std::string& path);
  void bake(Face& face) const;
  Face* faceOf(const ui::FontHandle& f) const;
  // The characters of the text the face has not looked for yet.
  std::vector<uint16_t> untried(const Face& face, std::string_view text) const;
  bool merge(Face& face, const std::vector<uint16_t>& chars) const;

  std::map<std::string, Family> families_{};
  std::string defaultFamily_ = "Inter";
  // Read once; the atlases rasterize from these bytes and do not own them (declared before the faces, so they
  // outlive them).
  std::map<std::string, FontFile> files_{};
  // fontconfig and the mapped fallback files, made on the first character the app's font lacks (before the
  // faces, whose atlases read the files).
  mutable std::unique_ptr<Fallbacks> fallbacks_;
  // Looked up on every text layout, so found without building a key.
  std::map<std::tuple<std::string, int, bool>, Face, std::less<>> faces_{};
  std::unique_ptr<ImFontAtlas, AtlasDeleter> contextAtlas_;
  std::map<const void*, Face*> byFont_{};
  mutable std::map<Face*, std::set<uint16_t>> noted_{};
  float density_ = 1;
  uint64_t generation_ = 1;
};

}  // namespace engine::render
