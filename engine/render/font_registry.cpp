#include "engine/render/font_registry.h"

#include <imgui.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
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
float emToPixelHeightRatio(const std::vector<unsigned char>& data) {
  stbtt_fontinfo info{};
  if (data.empty() || !stbtt_InitFont(&info, data.data(), stbtt_GetFontOffsetForIndex(data.data(), 0))) return 1.0f;
  return stbtt_ScaleForMappingEmToPixels(&info, 1.0f) / stbtt_ScaleForPixelHeight(&info, 1.0f);
}

// Horizontal oversampling smooths glyphs placed between pixels; from two device pixels per point on, glyphs are
// sharp enough without it, and it would double the atlas that is already four times the size.
int oversampleFor(float density) { return density >= 2 ? 1 : 2; }
}  // namespace

FontRegistry::FontRegistry() {
  registerFamily("Inter", "/usr/share/fonts/opentype/inter/Inter-Regular.otf",
                 "/usr/share/fonts/opentype/inter/Inter-Bold.otf");
  // The styles ask for Poppins; it is used when the app ships its files, else Inter stands in.
  fs::path fonts = fs::path(ui::AssetBundle::root()) / "fonts";
  if (fs::exists(fonts / "Poppins-Regular.ttf") && fs::exists(fonts / "Poppins-Bold.ttf"))
    registerFamily("Poppins", (fonts / "Poppins-Regular.ttf").string(), (fonts / "Poppins-Bold.ttf").string());
}

FontRegistry::~FontRegistry() = default;

void FontRegistry::AtlasDeleter::operator()(ImFontAtlas* atlas) const { delete atlas; }

void FontRegistry::registerFamily(const std::string& family, const std::string& regularFile,
                                  const std::string& boldFile) {
  families_[family] = {regularFile, boldFile};
}

void FontRegistry::setDefaultFamily(const std::string& family) { defaultFamily_ = family; }

const std::string& FontRegistry::resolveFamily(const std::string& family) const {
  return families_.count(family) ? family : defaultFamily_;
}

FontRegistry::FontFile& FontRegistry::fontFile(const std::string& path) {
  auto it = files_.find(path);
  if (it != files_.end()) return it->second;
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) throw std::runtime_error("Font file missing: " + path);
  // Read in one go: a font is a few hundred kilobytes, and a character at a time is slow.
  const std::streamoff size = in.tellg();
  FontFile file{};
  if (size > 0) {
    file.data.resize(size_t(size));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(file.data.data()), size);
    if (!in) file.data.clear();
  }
  if (file.data.empty()) throw std::runtime_error("Font file empty: " + path);
  file.emRatio = emToPixelHeightRatio(file.data);
  return files_.emplace(path, std::move(file)).first->second;
}

const FontHandle& FontRegistry::font(const TextStyle& style, float textScale) {
  return font(style.fontFamily.empty() ? defaultFamily_ : style.fontFamily,
              style.fontSize.value_or(kDefaultFontSize) * textScale, style.bold());
}

const FontHandle& FontRegistry::font(const std::string& familyName, float emSize, bool bold) {
  const std::string& family = resolveFamily(familyName);
  // Faces are baked at whole point sizes; 0.5 steps would double the atlases for no visible gain.
  int px = std::max(6, int(std::lround(emSize)));
  auto it = faces_.find(std::forward_as_tuple(family, px, bold));
  if (it != faces_.end()) return it->second.handle;
  auto key = std::make_tuple(family, px, bold);

  const Family& files = families_.at(family);
  FontFile& file = fontFile(bold ? files.bold : files.regular);
  const float points = float(px) * file.emRatio;
  std::unique_ptr<ImFontAtlas, AtlasDeleter> atlas(new ImFontAtlas());
  atlas->Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
  ImFontConfig cfg{};
  cfg.FontDataOwnedByAtlas = false;
  cfg.OversampleH = oversampleFor(density_);
  cfg.OversampleV = 1;
  // Advances are kept as the font has them, not rounded to pixels: a text is then as wide in points at any
  // density, so layout is the same on every screen (and in tests, which measure at one pixel per point).
  cfg.PixelSnapH = false;
  std::snprintf(cfg.Name, sizeof(cfg.Name), "%s %d%s", family.c_str(), px, bold ? " bold" : "");
  ImFont* face =
      atlas->AddFontFromMemoryTTF(file.data.data(), int(file.data.size()), points * density_, &cfg, kGlyphRanges);
  if (!face || !atlas->Build()) throw std::runtime_error("Cannot load font " + (bold ? files.bold : files.regular));
  Face& made = faces_.emplace(key, Face{FontHandle{face, points, float(px), points}, std::move(atlas)}).first->second;
  return made.handle;
}

void FontRegistry::bake(ImFontAtlas& atlas, float points) const {
  for (ImFontConfig& cfg : atlas.ConfigData) {
    cfg.SizePixels = points * density_;
    cfg.OversampleH = oversampleFor(density_);
  }
  atlas.ClearTexData();
  atlas.Build();
  atlas.SetTexID(nullptr);
}

void FontRegistry::setDensity(float density) {
  if (!(density > 0) || density == density_) return;
  density_ = density;
  for (auto& [key, face] : faces_) bake(*face.atlas, face.handle.bakedSize);
  ++generation_;
}

ImFontAtlas* FontRegistry::atlas() {
  if (contextAtlas_) return contextAtlas_.get();
  // Every text is drawn with its own face, so the context's font is never drawn: it holds the space
  // and the fallback mark only, and costs no face a first screen does not show.
  static const ImWchar kContextGlyphs[] = {0x0020, 0x0020, 0x003F, 0x003F, 0};
  const Family& files = families_.at(resolveFamily(defaultFamily_));
  FontFile& file = fontFile(files.regular);
  std::unique_ptr<ImFontAtlas, AtlasDeleter> atlas(new ImFontAtlas());
  ImFontConfig cfg{};
  cfg.FontDataOwnedByAtlas = false;
  std::snprintf(cfg.Name, sizeof(cfg.Name), "%s", "context");
  if (!atlas->AddFontFromMemoryTTF(file.data.data(), int(file.data.size()), kDefaultFontSize * file.emRatio, &cfg,
                                   kContextGlyphs) ||
      !atlas->Build())
    throw std::runtime_error("Cannot load font " + files.regular);
  contextAtlas_ = std::move(atlas);
  return contextAtlas_.get();
}

std::vector<ImFontAtlas*> FontRegistry::atlases() const {
  std::vector<ImFontAtlas*> out{};
  for (auto& [key, face] : faces_) out.push_back(face.atlas.get());
  return out;
}

void FontRegistry::forgetTextures() {
  for (auto& [key, face] : faces_) face.atlas->SetTexID(nullptr);
}

std::vector<std::tuple<std::string, float, bool>> FontRegistry::bakedFaces() const {
  std::vector<std::tuple<std::string, float, bool>> out{};
  for (auto& [key, face] : faces_) out.emplace_back(std::get<0>(key), face.handle.emSize, std::get<2>(key));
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
