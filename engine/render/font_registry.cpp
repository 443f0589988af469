#include "engine/render/font_registry.h"

#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>

#include "engine/runtime/utf8.h"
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
bool fontInfo(stbtt_fontinfo& info, const unsigned char* data, size_t size, int index) {
  if (!data || size < 12) return false;
  const int offset = stbtt_GetFontOffsetForIndex(data, index);
  return offset >= 0 && size_t(offset) < size && stbtt_InitFont(&info, data, offset);
}

float emToPixelHeightRatio(const unsigned char* data, size_t size, int index) {
  stbtt_fontinfo info{};
  if (!fontInfo(info, data, size, index)) return 1.0f;
  return stbtt_ScaleForMappingEmToPixels(&info, 1.0f) / stbtt_ScaleForPixelHeight(&info, 1.0f);
}

float emToPixelHeightRatio(const std::vector<unsigned char>& data) {
  return emToPixelHeightRatio(data.data(), data.size(), 0);
}

// Adds a font to an atlas that reads the bytes where they are: ImGui copies bytes it is told it does not own,
// and frees bytes it owns; it is told it owns them while adding (no copy) and then that it does not (no free).
ImFont* addBorrowedFont(ImFontAtlas& atlas, const unsigned char* data, size_t size, float pixels, ImFontConfig cfg,
                        const ImWchar* ranges) {
  cfg.FontDataOwnedByAtlas = true;
  ImFont* font = atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(data), int(size), pixels, &cfg, ranges);
  if (font) atlas.ConfigData.back().FontDataOwnedByAtlas = false;
  return font;
}

// The next character of UTF-8 text (a malformed byte counts as one character U+FFFD).
uint32_t nextChar(std::string_view text, size_t& i) {
  unsigned int c = 0;
  const char* begin = text.data() + i;
  int n = ImTextCharFromUtf8(&c, begin, text.data() + text.size());
  i += size_t(std::max(1, n));
  return c;
}

bool allAscii(std::string_view text) {
  for (char ch : text)
    if (static_cast<unsigned char>(ch) >= 0x80) return false;
  return true;
}

std::vector<uint16_t> rangesOf(const std::set<uint16_t>& chars) {
  std::vector<uint16_t> out;
  for (uint16_t c : chars) {
    if (!out.empty() && out.back() + 1 == c)
      out.back() = c;
    else
      out.insert(out.end(), {c, c});
  }
  out.push_back(0);
  return out;
}

// Horizontal oversampling smooths glyphs placed between pixels; from two device pixels per point on, glyphs are
// sharp enough without it, and it would double the atlas that is already four times the size.
int oversampleFor(float density) { return density >= 2 ? 1 : 2; }
}  // namespace

// fontconfig's configuration and the fallback files it named, each mapped once and kept while the registry lives
// (the atlases rasterize from them whenever a face is baked again).
struct FontRegistry::Fallbacks {
  struct File {
    const unsigned char* data = nullptr;
    size_t size = 0;
    int index = 0;
    bool bold = false;
    float emRatio = 1;
    FcCharSet* chars = nullptr;  // what the file covers, from fontconfig
  };
  FcConfig* config = nullptr;
  std::map<std::pair<std::string, int>, File> files{};
  std::map<std::pair<uint32_t, bool>, std::optional<std::pair<std::string, int>>> chosen{};

  Fallbacks() : config(FcInitLoadConfigAndFonts()) {}
  ~Fallbacks() {
    for (auto& [key, file] : files) {
      if (file.chars) FcCharSetDestroy(file.chars);
      if (file.data) munmap(const_cast<unsigned char*>(file.data), file.size);
    }
    if (config) FcConfigDestroy(config);
  }
  Fallbacks(const Fallbacks&) = delete;
  Fallbacks& operator=(const Fallbacks&) = delete;

  // Maps the file; null when it cannot be read or is not a font stb_truetype reads.
  const File* open(const std::string& path, int index, bool bold, const FcCharSet* chars) {
    auto key = std::make_pair(path, index);
    if (auto it = files.find(key); it != files.end()) return it->second.data ? &it->second : nullptr;
    File& file = files[key];
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st {};
    void* mapped = MAP_FAILED;
    if (fstat(fd, &st) == 0 && st.st_size > 0)
      mapped = mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (mapped == MAP_FAILED) return nullptr;
    const auto* data = static_cast<const unsigned char*>(mapped);
    stbtt_fontinfo info{};
    if (!fontInfo(info, data, size_t(st.st_size), index)) {
      munmap(mapped, size_t(st.st_size));
      return nullptr;
    }
    file = {data,
            size_t(st.st_size),
            index,
            bold,
            emToPixelHeightRatio(data, size_t(st.st_size), index),
            chars ? FcCharSetCopy(const_cast<FcCharSet*>(chars)) : nullptr};
    return &file;
  }

  // The font that draws the character, in the weight asked for where there is one: a file already in use that
  // covers it, else the first of fontconfig's ordered list for the character that covers it and is an outline
  // font stb_truetype can read (TrueType or CFF, not a colour bitmap font).
  const File* find(uint32_t c, bool bold) {
    auto choice = chosen.find({c, bold});
    if (choice != chosen.end()) return choice->second ? &files.at(*choice->second) : nullptr;
    for (auto& [key, file] : files)
      if (file.data && file.bold == bold && file.chars && FcCharSetHasChar(file.chars, c)) {
        chosen[{c, bold}] = key;
        return &file;
      }
    const File* found = nullptr;
    std::optional<std::pair<std::string, int>> where;
    if (config) {
      FcPattern* pattern = FcPatternCreate();
      FcCharSet* wanted = FcCharSetCreate();
      FcCharSetAddChar(wanted, c);
      FcPatternAddCharSet(pattern, FC_CHARSET, wanted);
      FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
      FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
      FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
      FcConfigSubstitute(config, pattern, FcMatchPattern);
      FcDefaultSubstitute(pattern);
      FcResult result = FcResultNoMatch;
      FcFontSet* fonts = FcFontSort(config, pattern, FcFalse, nullptr, &result);
      for (int i = 0; fonts && i < fonts->nfont && !found; ++i) {
        FcPattern* font = fonts->fonts[i];
        FcCharSet* chars = nullptr;
        FcChar8* file = nullptr;
        FcChar8* format = nullptr;
        FcBool color = FcFalse;
        int index = 0;
        if (FcPatternGetCharSet(font, FC_CHARSET, 0, &chars) != FcResultMatch || !FcCharSetHasChar(chars, c)) continue;
        if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch) continue;
        if (FcPatternGetBool(font, FC_COLOR, 0, &color) == FcResultMatch && color) continue;
        if (FcPatternGetString(font, FC_FONTFORMAT, 0, &format) == FcResultMatch) {
          const std::string_view kind(reinterpret_cast<const char*>(format));
          if (kind != "TrueType" && kind != "CFF") continue;
        }
        FcPatternGetInteger(font, FC_INDEX, 0, &index);
        const std::string path(reinterpret_cast<const char*>(file));
        found = open(path, index, bold, chars);
        if (found) where = std::make_pair(path, index);
      }
      if (fonts) FcFontSetDestroy(fonts);
      FcCharSetDestroy(wanted);
      FcPatternDestroy(pattern);
    }
    chosen[{c, bold}] = where;
    return found;
  }
};

FontRegistry::FontRegistry(const ui::AssetBundle* assets) {
  registerFamily("Inter", "/usr/share/fonts/opentype/inter/Inter-Regular.otf",
                 "/usr/share/fonts/opentype/inter/Inter-Bold.otf");
  // The styles ask for Poppins; it is used when the app ships its files, else Inter stands in.
  if (!assets) return;
  fs::path fonts = fs::path(assets->root()) / "fonts";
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
  cfg.OversampleH = oversampleFor(density_);
  cfg.OversampleV = 1;
  // Advances are kept as the font has them, not rounded to pixels: a text is then as wide in points at any
  // density, so layout is the same on every screen (and in tests, which measure at one pixel per point).
  cfg.PixelSnapH = false;
  std::snprintf(cfg.Name, sizeof(cfg.Name), "%s %d%s", family.c_str(), px, bold ? " bold" : "");
  ImFont* face = addBorrowedFont(*atlas, file.data.data(), file.data.size(), points * density_, cfg, kGlyphRanges);
  if (!face || !atlas->Build()) throw std::runtime_error("Cannot load font " + (bold ? files.bold : files.regular));
  Face& made = faces_.emplace(key, Face{FontHandle{face, points, float(px), points}, std::move(atlas), px, bold, &file})
                   .first->second;
  byFont_[face] = &made;
  return made.handle;
}

void FontRegistry::bake(Face& face) const {
  ImFontAtlas& atlas = *face.atlas;
  // The face's own font first, then one config per merged part, in the order they were added.
  for (int i = 0; i < atlas.ConfigData.Size; ++i) {
    ImFontConfig& cfg = atlas.ConfigData[i];
    const float ratio = i == 0 ? face.file->emRatio : face.merged[size_t(i - 1)].emRatio;
    cfg.SizePixels = float(face.px) * ratio * density_;
    cfg.OversampleH = oversampleFor(density_);
    if (i > 0) cfg.GlyphRanges = face.merged[size_t(i - 1)].ranges.data();
  }
  atlas.ClearTexData();
  atlas.Build();
  atlas.SetTexID(nullptr);
}

void FontRegistry::setDensity(float density) {
  if (!(density > 0) || density == density_) return;
  density_ = density;
  for (auto& [key, face] : faces_) bake(face);
  ++generation_;
}

FontRegistry::Face* FontRegistry::faceOf(const FontHandle& f) const {
  auto it = byFont_.find(f.face);
  return it == byFont_.end() ? nullptr : it->second;
}

std::vector<uint16_t> FontRegistry::untried(const Face& face, std::string_view text) const {
  std::vector<uint16_t> out;
  if (allAscii(text)) return out;
  ImFont* font = FontRegistry::imFont(face.handle);
  for (size_t i = 0; i < text.size();) {
    const uint32_t c = nextChar(text, i);
    // The atlas holds characters of the basic plane only (16-bit ImWchar).
    if (c < 0x20 || c > 0xFFFF || (c >= 0xD800 && c <= 0xDFFF)) continue;
    if (font->FindGlyphNoFallback(ImWchar(c)) || face.tried.count(uint16_t(c))) continue;
    out.push_back(uint16_t(c));
  }
  return out;
}

bool FontRegistry::merge(Face& face, const std::vector<uint16_t>& chars) const {
  stbtt_fontinfo own{};
  const bool ownOk = fontInfo(own, face.file->data.data(), face.file->data.size(), 0);
  bool changed = false;
  for (uint16_t c : chars) {
    if (!face.tried.insert(c).second) continue;
    // The app's own font when it has the character (it is only outside the ranges every face bakes), else a
    // fallback font.
    const unsigned char* data = nullptr;
    size_t size = 0;
    int index = 0;
    float ratio = 1;
    if (ownOk && stbtt_FindGlyphIndex(&own, c) != 0) {
      data = face.file->data.data();
      size = face.file->data.size();
      ratio = face.file->emRatio;
    } else {
      if (!fallbacks_) fallbacks_ = std::make_unique<Fallbacks>();
      const Fallbacks::File* file = fallbacks_->find(c, face.bold);
      if (!file) continue;
      data = file->data;
      size = file->size;
      index = file->index;
      ratio = file->emRatio;
    }
    auto part = std::find_if(face.merged.begin(), face.merged.end(),
                             [&](const MergedPart& m) { return m.data == data && m.index == index; });
    if (part == face.merged.end()) {
      MergedPart made{};
      made.data = data;
      made.size = size;
      made.index = index;
      made.emRatio = ratio;
      made.chars.insert(c);
      made.ranges = rangesOf(made.chars);
      ImFontConfig cfg{};
      cfg.MergeMode = true;
      cfg.FontNo = index;
      cfg.OversampleH = oversampleFor(density_);
      cfg.OversampleV = 1;
      cfg.PixelSnapH = false;
      std::snprintf(cfg.Name, sizeof(cfg.Name), "merged %zu", face.merged.size() + 1);
      face.merged.push_back(std::move(made));
      // The pixel size and ranges are set again by bake, once every character is in.
      addBorrowedFont(*face.atlas, data, size, float(face.px) * ratio * density_, cfg,
                      face.merged.back().ranges.data());
    } else {
      part->chars.insert(c);
      part->ranges = rangesOf(part->chars);
    }
    changed = true;
  }
  if (changed) bake(face);
  return changed;
}

void FontRegistry::addGlyphs(const FontHandle& f, std::string_view text) const {
  Face* face = faceOf(f);
  if (!face) return;
  auto chars = untried(*face, text);
  if (!chars.empty()) merge(*face, chars);
}

bool FontRegistry::noteGlyphs(const FontHandle& f, std::string_view text) const {
  Face* face = faceOf(f);
  if (!face) return false;
  auto chars = untried(*face, text);
  if (chars.empty()) return false;
  noted_[face].insert(chars.begin(), chars.end());
  return true;
}

bool FontRegistry::addNotedGlyphs() const {
  bool changed = false;
  auto noted = std::move(noted_);
  noted_.clear();
  for (auto& [face, chars] : noted) changed |= merge(*face, std::vector<uint16_t>(chars.begin(), chars.end()));
  return changed;
}

size_t FontRegistry::fallbackFilesLoaded() const {
  if (!fallbacks_) return 0;
  size_t n = 0;
  for (auto& [key, file] : fallbacks_->files) n += file.data ? 1 : 0;
  return n;
}

bool FontRegistry::fontconfigStarted() const { return fallbacks_ != nullptr; }

ImFontAtlas* FontRegistry::atlas() {
  if (contextAtlas_) return contextAtlas_.get();
  // Every text is drawn with its own face, so the context's font is never drawn: it holds the space
  // and the fallback mark only, and costs no face a first screen does not show.
  static const ImWchar kContextGlyphs[] = {0x0020, 0x0020, 0x003F, 0x003F, 0};
  const Family& files = families_.at(resolveFamily(defaultFamily_));
  FontFile& file = fontFile(files.regular);
  std::unique_ptr<ImFontAtlas, AtlasDeleter> atlas(new ImFontAtlas());
  ImFontConfig cfg{};
  std::snprintf(cfg.Name, sizeof(cfg.Name), "%s", "context");
  if (!addBorrowedFont(*atlas, file.data.data(), file.data.size(), kDefaultFontSize * file.emRatio, cfg,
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
  addGlyphs(f, text);
  return imFont(f)->CalcTextSizeA(f.bakedSize, kInfinity, 0, text.data(), text.data() + text.size()).x;
}

std::vector<float> FontRegistry::caretStops(const FontHandle& f, const std::string& text) const {
  std::vector<float> stops{0};
  if (text.empty()) return stops;
  addGlyphs(f, text);
  const ImFont* font = imFont(f);
  stops.reserve(utf8::characterCount(text) + 1);
  float x = 0;
  for (size_t at = 0; at < text.size();) {
    const size_t next = utf8::nextBoundary(text, at);
    // Added up in the order measure() adds the same advances, so each stop is what it gives for that prefix.
    x += font->CalcTextSizeA(f.bakedSize, kInfinity, 0, text.data() + at, text.data() + next).x;
    stops.push_back(x);
    at = next;
  }
  return stops;
}

std::vector<TextLine> FontRegistry::breakLines(const FontHandle& f, const std::string& text, float maxWidth) const {
  // Before the lines are broken: a character drawn from a fallback font has that font's width.
  addGlyphs(f, text);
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
