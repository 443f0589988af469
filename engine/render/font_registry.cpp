#include "engine/render/font_registry.h"

#include <imgui.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "engine/ui/image.h"

#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#include <imstb_truetype.h>

namespace fs = std::filesystem;

namespace engine::render {

using ui::FontHandle;
using ui::kDefaultFontSize;
using ui::kInfinity;
using ui::TextLine;
using ui::TextStyle;

namespace {
// Latin, Latin Extended-A, general punctuation (dashes, quotes, bullet), the euro sign.
const ImWchar kGlyphRanges[] = {0x0020, 0x017F, 0x2010, 0x205E, 0x20AC, 0x20AC, 0};

// ImGui sizes a face by ascent minus descent; styles size it by the em square.
float emToPixelHeightRatio(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  stbtt_fontinfo info{};
  if (data.empty() || !stbtt_InitFont(&info, data.data(), stbtt_GetFontOffsetForIndex(data.data(), 0))) return 1.0f;
  return stbtt_ScaleForMappingEmToPixels(&info, 1.0f) / stbtt_ScaleForPixelHeight(&info, 1.0f);
}
}  // namespace

FontRegistry::FontRegistry() : atlas_(std::make_unique<ImFontAtlas>()) {
  atlas_->Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
  registerFamily("Inter", "/usr/share/fonts/opentype/inter/Inter-Regular.otf",
                 "/usr/share/fonts/opentype/inter/Inter-Bold.otf");
  // The styles ask for Poppins; it is used when the app ships its files, else Inter stands in.
  fs::path fonts = fs::path(ui::AssetBundle::root()) / "fonts";
  if (fs::exists(fonts / "Poppins-Regular.ttf") && fs::exists(fonts / "Poppins-Bold.ttf"))
    registerFamily("Poppins", (fonts / "Poppins-Regular.ttf").string(), (fonts / "Poppins-Bold.ttf").string());
}

FontRegistry::~FontRegistry() = default;

void FontRegistry::registerFamily(const std::string& family, const std::string& regularFile,
                                  const std::string& boldFile) {
  families_[family] = {regularFile, boldFile};
}

void FontRegistry::setDefaultFamily(const std::string& family) { defaultFamily_ = family; }

const std::string& FontRegistry::resolveFamily(const std::string& family) const {
  return families_.count(family) ? family : defaultFamily_;
}

const FontHandle& FontRegistry::font(const TextStyle& style, float textScale) {
  return font(style.fontFamily.empty() ? defaultFamily_ : style.fontFamily,
              style.fontSize.value_or(kDefaultFontSize) * textScale, style.bold());
}

const FontHandle& FontRegistry::font(const std::string& familyName, float emSize, bool bold) {
  const std::string& family = resolveFamily(familyName);
  // Faces are baked at whole pixel sizes; 0.5 steps would double the atlas for no visible gain.
  int px = std::max(6, int(std::lround(emSize)));
  auto it = faces_.find(std::forward_as_tuple(family, px, bold));
  if (it != faces_.end()) return it->second;
  auto key = std::make_tuple(family, px, bold);

  const Family& files = families_.at(family);
  const std::string& file = bold ? files.bold : files.regular;
  if (!std::filesystem::exists(file)) throw std::runtime_error("Font file missing: " + file);
  auto ratio = emRatio_.find(file);
  if (ratio == emRatio_.end()) ratio = emRatio_.emplace(file, emToPixelHeightRatio(file)).first;

  ImFontConfig cfg{};
  cfg.OversampleH = 2;
  cfg.OversampleV = 1;
  cfg.PixelSnapH = true;
  std::snprintf(cfg.Name, sizeof(cfg.Name), "%s %d%s", family.c_str(), px, bold ? " bold" : "");
  float baked = float(px) * ratio->second;
  ImFont* face = atlas_->AddFontFromFileTTF(file.c_str(), baked, &cfg, kGlyphRanges);
  if (!face) throw std::runtime_error("Cannot load font " + file);
  atlas_->Build();
  ++version_;
  FontHandle handle{face, baked, float(px), baked};
  return faces_.emplace(key, handle).first->second;
}

std::vector<std::tuple<std::string, float, bool>> FontRegistry::bakedFaces() const {
  std::vector<std::tuple<std::string, float, bool>> out{};
  for (auto& [key, face] : faces_) out.emplace_back(std::get<0>(key), face.emSize, std::get<2>(key));
  return out;
}

float FontRegistry::measure(const FontHandle& f, const std::string& text) const {
  if (text.empty()) return 0;
  return imFont(f)->CalcTextSizeA(f.bakedSize, kInfinity, 0, text.data(), text.data() + text.size()).x;
}

std::vector<TextLine> FontRegistry::breakLines(const FontHandle& f, const std::string& text, float maxWidth) const {
  std::vector<TextLine> lines{};
  size_t start = 0;
  while (true) {
    size_t nl = text.find('\n', start);
    std::string para = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    if (para.empty()) {
      lines.push_back({});
    } else {
      const char* s = para.data();
      const char* end = s + para.size();
      float scale = f.bakedSize / imFont(f)->FontSize;
      while (s < end) {
        const char* brk = end;
        if (maxWidth < kInfinity) brk = imFont(f)->CalcWordWrapPositionA(scale, s, end, std::max(1.f, maxWidth));
        if (brk == s) ++brk;  // always make progress
        std::string line(s, brk);
        while (!line.empty() && line.back() == ' ') line.pop_back();
        lines.push_back({line, measure(f, line)});
        s = brk;
        while (s < end && *s == ' ') ++s;
      }
    }
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return lines;
}

}  // namespace engine::render
