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

// The glyph atlas shared by layout (measuring) and the renderer (drawing), so both agree. One per view tree (the
// renderer's ImGui context draws from its atlas); a FontHandle's face is the ImFont it baked.
class FontRegistry : public ui::TextMeasurer {
 public:
  FontRegistry();
  ~FontRegistry() override;
  FontRegistry(const FontRegistry&) = delete;
  FontRegistry& operator=(const FontRegistry&) = delete;

  // Files of a family; families that are not registered fall back to the default one.
  void registerFamily(const std::string& family, const std::string& regularFile, const std::string& boldFile);
  void setDefaultFamily(const std::string& family);

  // Bakes the face on first use; the atlas then needs uploading again.
  const ui::FontHandle& font(const ui::TextStyle& style, float textScale = 1.0f) override;
  const ui::FontHandle& font(const std::string& family, float emSize, bool bold) override;
  float measure(const ui::FontHandle& f, const std::string& text) const override;
  std::vector<ui::TextLine> breakLines(const ui::FontHandle& f, const std::string& text, float maxWidth) const override;

  static ImFont* imFont(const ui::FontHandle& f) { return const_cast<ImFont*>(static_cast<const ImFont*>(f.face)); }
  ImFontAtlas* atlas() { return atlas_.get(); }
  // Bumped whenever a face is added.
  uint64_t version() const { return version_; }
  std::vector<std::tuple<std::string, float, bool>> bakedFaces() const;

 private:
  struct Family {
    std::string regular, bold;
  };
  const std::string& resolveFamily(const std::string& family) const;
  std::unique_ptr<ImFontAtlas> atlas_{};
  std::map<std::string, Family> families_{};
  std::string defaultFamily_ = "Inter";
  // Looked up on every text layout, so found without building a key.
  std::map<std::tuple<std::string, int, bool>, ui::FontHandle, std::less<>> faces_{};
  std::map<std::string, float> emRatio_{};
  uint64_t version_ = 1;
};

}  // namespace engine::render
