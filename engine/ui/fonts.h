#pragma once
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "engine/ui/style.h"

struct ImFont;
struct ImFontAtlas;

namespace engine::ui {

// One baked face: a family at one size and weight in the shared glyph atlas.
struct FontHandle {
  ImFont* font = nullptr;
  float bakedSize = 0;  // ImGui's pixel height (ascent - descent)
  float emSize = 0;     // the style's font size
  float lineHeight = 0;
};

struct TextLine {
  std::string text{};
  float width = 0;
};

// The glyph atlas shared by layout (measuring) and the renderer (drawing), so both agree.
class FontRegistry {
 public:
  static FontRegistry& instance();

  // Files of a family; families that are not registered fall back to the default one.
  void registerFamily(const std::string& family, const std::string& regularFile, const std::string& boldFile);
  void setDefaultFamily(const std::string& family);

  // Bakes the face on first use; the atlas then needs uploading again.
  const FontHandle& get(const TextStyle& style, float textScale = 1.0f);
  const FontHandle& get(const std::string& family, float emSize, bool bold);

  float measure(const FontHandle& f, const std::string& text) const;
  // Breaks text into lines no wider than maxWidth (at spaces where it can; "\n" always breaks).
  std::vector<TextLine> breakLines(const FontHandle& f, const std::string& text, float maxWidth) const;

  ImFontAtlas* atlas() { return atlas_.get(); }
  // Bumped whenever a face is added.
  uint64_t version() const { return version_; }
  std::vector<std::tuple<std::string, float, bool>> bakedFaces() const;

 private:
  FontRegistry();
  struct Family {
    std::string regular, bold;
  };
  std::string resolveFamily(const std::string& family) const;
  std::unique_ptr<ImFontAtlas> atlas_{};
  std::map<std::string, Family> families_{};
  std::string defaultFamily_ = "Inter";
  std::map<std::tuple<std::string, int, bool>, FontHandle> faces_{};
  std::map<std::string, float> emRatio_{};
  uint64_t version_ = 1;
};

constexpr float kDefaultFontSize = 14;

}  // namespace engine::ui
