#include "engine/render/renderer.h"

#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_sdl.h>
#include <imgui_impl_sdlrenderer.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>
#include <png.h>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "engine/render/codecs.h"
#include "engine/render/font_registry.h"
#include "engine/render/x11_window.h"
#include "engine/ui/focus_ring.h"
#include "engine/ui/image.h"
#include "engine/ui/paint.h"
#include "engine/ui/text_field.h"

namespace engine::render {

using namespace engine::ui;

namespace {
ImU32 col(Color c) { return IM_COL32(c.red(), c.green(), c.blue(), c.alpha()); }

ImDrawFlags cornerFlags(const BorderRadius& r, float& rounding) {
  rounding = std::max({r.topLeft, r.topRight, r.bottomLeft, r.bottomRight});
  if (rounding <= 0) return ImDrawFlags_RoundCornersNone;
  ImDrawFlags f = 0;
  if (r.topLeft > 0) f |= ImDrawFlags_RoundCornersTopLeft;
  if (r.topRight > 0) f |= ImDrawFlags_RoundCornersTopRight;
  if (r.bottomLeft > 0) f |= ImDrawFlags_RoundCornersBottomLeft;
  if (r.bottomRight > 0) f |= ImDrawFlags_RoundCornersBottomRight;
  return f;
}

// The desktop's clipboard, through SDL.
class SdlClipboard : public Clipboard {
 public:
  std::string text() const override {
    char* got = SDL_GetClipboardText();
    std::string out = got ? got : "";
    SDL_free(got);
    return out;
  }
  void setText(const std::string& text) override { SDL_SetClipboardText(text.c_str()); }
};

double nowSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// Paints laid-out elements into the frame's ImGui draw list, which is in device pixels.
class ImGuiPainter : public PaintContext {
 public:
  ImGuiPainter(Renderer& r, ImDrawList* dl) : r_(r), dl_(dl), d_(r.density_) {}
  void fillRect(const Rect& rc, Color c, const BorderRadius& radius) override {
    float rounding;
    ImDrawFlags f = cornerFlags(radius, rounding);
    if (rounding <= 0 && c.alpha() == 255) {
      opaqueRect(snap(rc.topLeft()), snap({rc.right(), rc.bottom()}), c);
      return;
    }
    dl_->AddRectFilled(snap(rc.topLeft()), snap({rc.right(), rc.bottom()}), col(c), rounding * d_, f);
  }
  void strokeRect(const Rect& rc, Color c, float width, const BorderRadius& radius) override {
    const ImVec2 a = snap(rc.topLeft()), b = snap({rc.right(), rc.bottom()});
    const float w = std::max(1.0f, std::round(width * d_));
    const ImU32 colour = col(c);
    float rounding;
    ImDrawFlags f = cornerFlags(radius, rounding);
    if (rounding > 0 || b.x - a.x <= 2 * w || b.y - a.y <= 2 * w) {
      // One closed outline: its anti-aliased edge keeps the rounded corners smooth.
      const float h = w / 2;
      dl_->AddRect({a.x + h, a.y + h}, {b.x - h, b.y - h}, colour, rounding * d_, f, w);
      return;
    }
    // Square corners: four bands on whole device pixels, without the soft fringe a stroke has on both sides of
    // its edges.
    auto band = [&](ImVec2 from, ImVec2 to) {
      if (c.alpha() == 255)
        opaqueRect(from, to, c);
      else
        dl_->AddRectFilled(from, to, colour);
    };
    band(a, {b.x, a.y + w});
    band({a.x, b.y - w}, b);
    band({a.x, a.y + w}, {a.x + w, b.y - w});
    band({b.x - w, a.y + w}, {b.x, b.y - w});
  }
  void shadow(const Rect& rc, const BoxShadow& s, const BorderRadius& radius) override {
    float rounding;
    ImDrawFlags f = cornerFlags(radius, rounding);
    Rect base = rc.shift(s.offset).inflate(s.spreadRadius);
    int steps = std::clamp(int(s.blurRadius / 1.5f), 1, 10);
    float alpha = float(s.color.alpha());
    for (int i = 0; i < steps; ++i) {
      float t = float(i + 1) / float(steps);
      float grow = s.blurRadius * (t - 0.5f);
      Rect layer = base.inflate(grow);
      float a = alpha * (1.0f - t * 0.85f) / float(steps) * 1.6f;
      dl_->AddRectFilled(px(layer.topLeft()), px({layer.right(), layer.bottom()}),
                         col(s.color.withAlpha(uint8_t(std::clamp(a, 0.f, 255.f)))),
                         std::max(0.f, rounding + grow) * d_, f);
    }
  }
  void text(Offset p, const std::string& t, const FontHandle& font, Color c) override {
    ImFont* face = FontRegistry::imFont(font);
    // A text drawn without being measured may need characters the face lacks: they are added before the next frame.
    r_.fonts_->noteGlyphs(font, t);
    if (!r_.fontTexture(face->ContainerAtlas)) return;
    // Each face has an atlas (a texture) of its own.
    const bool own = face->ContainerAtlas->TexID != dl_->_CmdHeader.TextureId;
    if (own) dl_->PushTextureID(face->ContainerAtlas->TexID);
    dl_->AddText(face, font.bakedSize * d_, snap(p), col(c), t.data(), t.data() + t.size());
    if (own) dl_->PopTextureID();
  }
  void arc(Offset center, float radius, float from, float to, Color c, float width) override {
    dl_->PathArcTo(px(center), radius * d_, from, to, 32);
    dl_->PathStroke(col(c), 0, width * d_);
  }
  void triangle(Offset a, Offset b, Offset c, Color color) override {
    dl_->AddTriangleFilled(px(a), px(b), px(c), col(color));
  }
  void drawLine(Offset a, Offset b, Color c, float width) override { dl_->AddLine(px(a), px(b), col(c), width * d_); }
  void drawPolyline(const std::vector<Offset>& pts, Color c, float width) override {
    std::vector<ImVec2> v;
    v.reserve(pts.size());
    for (auto& p : pts) v.push_back(px(p));
    dl_->AddPolyline(v.data(), int(v.size()), col(c), ImDrawFlags_None, width * d_);
    // Round joints, as a pen leaves them.
    if (width > 2.5f)
      for (auto& p : v) dl_->AddCircleFilled(p, width * d_ / 2, col(c), 12);
  }
  void drawCircle(Offset center, float radius, Color c) override {
    dl_->AddCircleFilled(px(center), radius * d_, col(c), 16);
  }
  void image(const Rect& dst, const std::shared_ptr<const DecodedImage>& img, const Rect& uv) override {
    SDL_Texture* tex = r_.textureFor(*img);
    if (!tex) return;
    dl_->AddImage(reinterpret_cast<ImTextureID>(tex), snap(dst.topLeft()), snap({dst.right(), dst.bottom()}),
                  {uv.x, uv.y}, {uv.right(), uv.bottom()});
  }
  void pushClip(const Rect& rc) override {
    dl_->PushClipRect(snap(rc.topLeft()), snap({rc.right(), rc.bottom()}), true);
  }
  void popClip() override { dl_->PopClipRect(); }
  double time() const override { return nowSeconds() - r_.startSeconds_; }

 private:
  ImVec2 px(Offset o) const { return {o.x * d_, o.y * d_}; }
  // On the nearest device pixel's corner.
  ImVec2 snap(Offset o) const { return {std::round(o.x * d_), std::round(o.y * d_)}; }
  // An opaque rectangle on whole device pixels: the submission fills it as a rectangle, without blending (drawn
  // as two textured triangles, a screen-sized background alone would cost a software frame several
  // milliseconds). The pixels are the same.
  void opaqueRect(ImVec2 a, ImVec2 b, Color c) {
    if (b.x <= a.x || b.y <= a.y) return;
    dl_->AddRectFilled(a, b, col(c));
  }

  Renderer& r_;
  ImDrawList* dl_;
  float d_;
};

namespace {
// The ring around the control that has the keyboard, over everything else of the screen.
void paintFocusRing(PaintContext& ctx, const FocusRing& ring) {
  if (ring.outer.width <= 0 || ring.outer.height <= 0) return;
  // Square corners: bands on whole device pixels, crisp at any density.
  ctx.strokeRect(ring.outer, FocusRing::kBlue, FocusRing::kBlueWidth, {});
  ctx.strokeRect(ring.outer.inflate(-FocusRing::kBlueWidth), FocusRing::kWhite, FocusRing::kWhiteWidth, {});
}

void paintTree(ImGuiPainter& ctx, Element& e, Offset origin, const Rect& clip) {
  const View& v = e.view();
  if (v.isOffstage(e)) return;
  Rect box = Rect::fromOffsetSize(origin, e.size);
  if (!box.inflate(40).overlaps(clip)) return;
  v.paint(ctx, e, origin);
  bool clips = v.clipsChildren();
  Rect inner = clips ? clip.intersect(box) : clip;
  if (clips) ctx.pushClip(box);
  for (auto& c : e.children()) paintTree(ctx, *c, origin + c->offset, inner);
  if (clips) ctx.popClip();
}

void paintKeyboard(PaintContext& ctx, Size screen, float height) {
  Rect panel{0, screen.height - height, screen.width, height};
  ctx.fillRect(panel, Color(0xFFD1D4DA), {});
  const int keys[] = {10, 9, 9, 5};
  float rowH = (height - 16) / 4;
  for (int row = 0; row < 4; ++row) {
    int n = keys[row];
    float gap = 6;
    float keyW = row == 3 ? (screen.width - 12) / 5 - gap : (screen.width - 12) / 10 - gap;
    float total = keyW * float(n) + gap * float(n - 1);
    float x = (screen.width - total) / 2;
    for (int k = 0; k < n; ++k) {
      float w = keyW;
      Rect key{x, panel.y + 8 + float(row) * rowH + 4, w, rowH - 10};
      if (row == 3 && k == 2) key.width = keyW;
      ctx.shadow(key, BoxShadow{Color(0x40000000), {0, 1}, 0, 0}, BorderRadius::circular(5));
      ctx.fillRect(key, Colors::white, BorderRadius::circular(5));
      x += w + gap;
    }
  }
}
}  // namespace

Renderer::Renderer(ViewRoot& root, Options options) : root_(root), options_(std::move(options)) {
  // The driver is given to SDL, above whatever its own variable says; without one SDL chooses.
  if (options_.videoDriver.empty())
    SDL_ResetHint(SDL_HINT_VIDEODRIVER);
  else
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, options_.videoDriver.c_str(), SDL_HINT_OVERRIDE);
  if (options_.videoDriver == "offscreen") {
    // Offscreen frames are drawn in memory; no GPU context (and no EGL library) is needed.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
  }
  logX11Errors();
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
    throw std::runtime_error(std::string("SDL video init failed: ") + SDL_GetError());
  submitter_ = std::make_unique<DrawSubmitter>();
  if (options_.windowSystemReady) options_.windowSystemReady();
  SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
  const char* driver = SDL_GetCurrentVideoDriver();
  offscreen_ = driver && std::string_view(driver) == "offscreen";
  // Offscreen, window coordinates are the frame's pixels; a window on a display is sized in points (a high-DPI
  // one has more pixels than that).
  if (offscreen_) windowScale_ = options_.density > 0 ? options_.density : 2;
  window_ = SDL_CreateWindow(options_.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                             int(std::lround(options_.size.width * windowScale_)),
                             int(std::lround(options_.size.height * windowScale_)),
                             SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_RESIZABLE);
  if (!window_) throw std::runtime_error(std::string("Cannot open window: ") + SDL_GetError());
  renderer_ = SDL_CreateRenderer(
      window_, -1, offscreen_ ? SDL_RENDERER_SOFTWARE : SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
  if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  if (!renderer_) throw std::runtime_error(std::string("Cannot create renderer: ") + SDL_GetError());
  x11_ = std::make_unique<X11Window>(window_);
  // Text input stays on for the window's life, from before the first event: text typed in the burst that
  // also focuses a field is then not lost. It is never started again: that resets the input context, and a
  // dead key, a compose sequence or an input method's text that is still being composed would be dropped.
  if (!SDL_IsTextInputActive()) SDL_StartTextInput();

  fonts_ = std::dynamic_pointer_cast<FontRegistry>(root_.backends().text);
  if (!fonts_) throw std::logic_error("The renderer draws with the font registry of its view tree");
  auto& fonts = *fonts_;
  // Textures of an earlier renderer are gone with it.
  fonts.forgetTextures();
  // The faces are baked for the density before ImGui gets the first one.
  fonts.setDensity(offscreen_ ? windowScale_ : displayDensity());
  imgui_ = ImGui::CreateContext(fonts.atlas());
  ImGui::SetCurrentContext(imgui_);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  input_ = std::make_unique<InputQueue>();
  previousClipboard_ = root_.setClipboard(std::make_shared<SdlClipboard>());
  ImGui_ImplSDL2_InitForSDLRenderer(window_);
  ImGui_ImplSDLRenderer_Init(renderer_);
  useDensity(fonts.density());
  startSeconds_ = nowSeconds();
  // Also lays the tree out again: text measured for faces baked at another density is measured anew.
  root_.setScreenSize(options_.size);
}

Renderer::~Renderer() {
  ImGui::SetCurrentContext(imgui_);
  for (auto& [id, t] : textures_) SDL_DestroyTexture(t.texture);
  for (auto& [atlas, t] : fontTextures_) SDL_DestroyTexture(t);
  ImGui_ImplSDLRenderer_Shutdown();
  ImGui_ImplSDL2_Shutdown();
  fonts_->forgetTextures();
  ImGui::DestroyContext(imgui_);
  root_.setClipboard(std::move(previousClipboard_));
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
  // A window another client destroyed answers with errors: they are logged before Xlib's handler is back.
  if (x11_) x11_->sync();
  x11_.reset();
  submitter_.reset();
  SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

float Renderer::displayDensity() const {
  int w = 0, h = 0, pw = 0, ph = 0;
  SDL_GetWindowSize(window_, &w, &h);
  SDL_GetRendererOutputSize(renderer_, &pw, &ph);
  return w > 0 && pw > 0 ? float(pw) / float(w) : 1.0f;
}

void Renderer::useDensity(float density) {
  density_ = density;
  // Pictures are decoded for the pixels they are drawn with.
  if (const auto* pictures = dynamic_cast<const SdlImageDecoder*>(root_.backends().images.get()))
    pictures->setDensity(density);
  uint64_t generation = fonts_->generation();
  fonts_->setDensity(density);
  // Text measured for the faces as they were baked before is measured again.
  if (fonts_->generation() != generation) root_.scheduleLayout();
  ImGuiStyle& style = ImGui::GetStyle();
  style = ImGuiStyle();
  style.WindowPadding = {0, 0};
  style.WindowBorderSize = 0;
  style.WindowRounding = 0;
  // Lines from the atlas's baked textures are sampled, which smears their anti-aliased edge over a pixel more
  // (the software renderer picks the nearest texel); lines as geometry have an edge exactly one pixel wide.
  style.AntiAliasedLinesUseTex = false;
  style.ScaleAllSizes(density);
}

void Renderer::followDisplayDensity() {
  if (offscreen_) return;
  float density = displayDensity();
  if (density != density_) useDensity(density);
}

Offset Renderer::toPoints(int windowX, int windowY) const {
  return {float(windowX) / windowScale_, float(windowY) / windowScale_};
}

SDL_Texture* Renderer::textureFor(const DecodedImage& img) {
  auto it = textures_.find(img.id);
  if (it == textures_.end()) {
    SDL_Texture* t =
        SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, img.width, img.height);
    if (!t) return nullptr;
    SDL_UpdateTexture(t, nullptr, img.rgba.data(), img.width * 4);
    SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(t, SDL_ScaleModeBest);
    // A texture may take the address of one freed before: what was drawn from that one is drawn again.
    submitter_->invalidate();
    it = textures_.emplace(img.id, CachedTexture{t, frame_}).first;
  }
  it->second.lastFrame = frame_;
  return it->second.texture;
}

bool Renderer::fontTexture(ImFontAtlas* atlas) {
  if (atlas->TexID) return true;
  // The atlas is coverage only; it is widened to white texels straight into the texture, without a
  // second full-colour copy of it in memory.
  unsigned char* alpha = nullptr;
  int w = 0, h = 0;
  atlas->GetTexDataAsAlpha8(&alpha, &w, &h);
  SDL_Texture* t = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STREAMING, w, h);
  if (!t) return false;
  void* texels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(t, nullptr, &texels, &pitch) != 0) {
    SDL_DestroyTexture(t);
    return false;
  }
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(static_cast<unsigned char*>(texels) + size_t(y) * size_t(pitch));
    const unsigned char* a = alpha + size_t(y) * size_t(w);
    for (int x = 0; x < w; ++x) row[x] = IM_COL32(255, 255, 255, a[x]);
  }
  SDL_UnlockTexture(t);
  SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
  auto& slot = fontTextures_[atlas];
  if (slot) SDL_DestroyTexture(slot);
  submitter_->invalidate();
  slot = t;
  atlas->SetTexID(reinterpret_cast<ImTextureID>(t));
  // The texture holds the pixels now.
  atlas->ClearTexData();
  return true;
}

void Renderer::syncFontTexture() {
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  if (atlas->TexID) return;
  ImGui_ImplSDLRenderer_DestroyFontsTexture();
  ImGui_ImplSDLRenderer_CreateFontsTexture();
  atlas->ClearTexData();
  submitter_->invalidate();
}

// Where the pointer is and which modifiers are held as the handled events left them, in window coordinates.
struct Renderer::InputQueue {
  std::deque<SDL_Event> waiting;
  int pointerX = 0, pointerY = 0;
  Uint16 modifiers = 0;
  void note(const SDL_Event& e) {
    if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) modifiers = e.key.keysym.mod;
    if (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP) {
      pointerX = e.button.x;
      pointerY = e.button.y;
    } else if (e.type == SDL_MOUSEMOTION) {
      pointerX = e.motion.x;
      pointerY = e.motion.y;
    }
  }
};

bool Renderer::hasPendingInput() const { return !input_->waiting.empty(); }

bool Renderer::processEvents() {
  ImGui::SetCurrentContext(imgui_);
  SDL_Event ev;
  // A key press that the key map changed under before SDL read it: its text as the key map gave it at the
  // press. SDL's events of one window system event follow its message at once (the key, then its text), so
  // the text SDL found (or its absence) is known by the next message.
  std::optional<std::string> remapped;
  auto typeRemapped = [&] {
    if (!remapped) return;
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    std::strncpy(text.text.text, remapped->c_str(), sizeof text.text.text - 1);
    input_->waiting.push_back(text);
    remapped.reset();
  };
  while (SDL_PollEvent(&ev)) {
    // A window system event's message lives only until the next poll: it is read at once.
    if (ev.type == SDL_SYSWMEVENT) {
      if (x11_ && x11_->destroyedBy(ev)) windowGone_ = true;
      typeRemapped();
      if (x11_) remapped = x11_->textOfRemappedKey(ev);
      continue;
    }
    if (ev.type == SDL_TEXTINPUT && remapped) {
      std::strncpy(ev.text.text, remapped->c_str(), sizeof ev.text.text - 1);
      ev.text.text[sizeof ev.text.text - 1] = '\0';
      remapped.reset();
    }
    input_->waiting.push_back(ev);
  }
  typeRemapped();
  bool open = true;
  // Every event that came before the frame is handled now, in order. Each acts on the view tree at once (a
  // key on the focused field's text, a click on what the tree shows after the rebuilds it is due): the
  // frame then shows the result of all of them.
  while (!input_->waiting.empty()) {
    ev = input_->waiting.front();
    input_->waiting.pop_front();
    input_->note(ev);
    if (!handleEvent(ev)) open = false;
  }
  if (windowGone_) return false;
  // The close button sends two events; the app is asked once, and may keep the window to ask the user.
  if (std::exchange(closeAsked_, false) && root_.requestClose()) open = false;
  return open;
}

namespace {
// The editing key an SDL key press stands for in a text field, as the desktop's toolkits read them.
std::optional<EditingKey> editingKeyOf(const SDL_Keysym& key) {
  const bool ctrl = (key.mod & KMOD_CTRL) != 0;
  const bool shift = (key.mod & KMOD_SHIFT) != 0;
  const bool alt = (key.mod & (KMOD_ALT | KMOD_GUI)) != 0;
  if (alt) return std::nullopt;
  switch (key.sym) {
    case SDLK_LEFT:
    case SDLK_KP_4:
      if (key.sym == SDLK_KP_4 && (key.mod & KMOD_NUM)) return std::nullopt;
      return EditingKey::left;
    case SDLK_RIGHT:
    case SDLK_KP_6:
      if (key.sym == SDLK_KP_6 && (key.mod & KMOD_NUM)) return std::nullopt;
      return EditingKey::right;
    case SDLK_HOME:
      return EditingKey::home;
    case SDLK_END:
      return EditingKey::end;
    case SDLK_BACKSPACE:
      return EditingKey::backspace;
    case SDLK_DELETE:
      return shift && !ctrl ? EditingKey::cut : EditingKey::deleteForward;
    case SDLK_INSERT:
      if (ctrl && !shift) return EditingKey::copy;
      if (shift && !ctrl) return EditingKey::paste;
      return std::nullopt;
    case SDLK_a:
      return ctrl ? std::optional(EditingKey::selectAll) : std::nullopt;
    case SDLK_c:
      return ctrl ? std::optional(EditingKey::copy) : std::nullopt;
    case SDLK_x:
      return ctrl ? std::optional(EditingKey::cut) : std::nullopt;
    case SDLK_v:
      return ctrl ? std::optional(EditingKey::paste) : std::nullopt;
    default:
      return std::nullopt;
  }
}

// The keys the view tree acts on (focus, pressing, pickers); the editor of a focused field has the rest.
std::optional<KeyCode> treeKey(SDL_Keycode sym) {
  switch (sym) {
    case SDLK_TAB:
      return KeyCode::tab;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      return KeyCode::enter;
    case SDLK_SPACE:
      return KeyCode::space;
    case SDLK_ESCAPE:
      return KeyCode::escape;
    case SDLK_LEFT:
      return KeyCode::left;
    case SDLK_RIGHT:
      return KeyCode::right;
    case SDLK_UP:
      return KeyCode::up;
    case SDLK_DOWN:
      return KeyCode::down;
    default:
      return std::nullopt;
  }
}
}  // namespace

bool Renderer::handleEvent(const SDL_Event& ev) {
  // Events of the app's own (the loop's wake-up) may come between a key and its text.
  if (ev.type >= SDL_USEREVENT) return true;
  const bool afterPressingSpace = std::exchange(spacePressed_, false);
  switch (ev.type) {
    case SDL_QUIT:
      closeAsked_ = true;
      break;
    case SDL_WINDOWEVENT:
      if (ev.window.event == SDL_WINDOWEVENT_CLOSE) closeAsked_ = true;
      if (ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
        Offset size = toPoints(ev.window.data1, ev.window.data2);
        root_.setScreenSize({size.x, size.y});
      }
      break;
    case SDL_MOUSEBUTTONDOWN:
      if (ev.button.button == SDL_BUTTON_LEFT) {
        mouseDown_ = true;
        // Shift as the key events before this one left it, not as it is once the whole burst was read.
        root_.pointerDown(toPoints(ev.button.x, ev.button.y),
                          {std::max(1, int(ev.button.clicks)), (input_->modifiers & KMOD_SHIFT) != 0});
      }
      break;
    case SDL_MOUSEMOTION:
      if (mouseDown_) root_.pointerMove(toPoints(ev.motion.x, ev.motion.y));
      break;
    case SDL_MOUSEBUTTONUP:
      if (ev.button.button == SDL_BUTTON_LEFT && mouseDown_) {
        mouseDown_ = false;
        root_.pointerUp(toPoints(ev.button.x, ev.button.y));
      }
      break;
    case SDL_MOUSEWHEEL:
      // Where the pointer was when the wheel turned, not where it is by the time the event is handled.
      root_.scroll(toPoints(input_->pointerX, input_->pointerY), -float(ev.wheel.y) * 48);
      break;
    case SDL_TEXTINPUT:
      // The press may have put the keyboard in a field: the key's own space is not typed there.
      if (afterPressingSpace && std::string_view(ev.text.text) == " ") break;
      root_.typeText(ev.text.text);
      break;
    case SDL_KEYDOWN: {
      const bool shift = (ev.key.keysym.mod & KMOD_SHIFT) != 0;
      const bool plain = (ev.key.keysym.mod & (KMOD_CTRL | KMOD_ALT | KMOD_GUI)) == 0;
      // The focused field's own editing keys first (Left and Right move its cursor); the view tree takes the
      // keys that move the focus, press a control or step through a picker.
      if (root_.keyboardVisible()) {
        if (auto key = editingKeyOf(ev.key.keysym)) {
          root_.editKey(*key, shift, (ev.key.keysym.mod & KMOD_CTRL) != 0);
          break;
        }
      }
      if (auto key = treeKey(ev.key.keysym.sym); key && plain && root_.keyPress({*key, shift}))
        spacePressed_ = *key == KeyCode::space;
      break;
    }
    default:
      break;
  }
  return true;
}

void Renderer::drawFrame() {
  auto started = std::chrono::steady_clock::now();
  ImGui::SetCurrentContext(imgui_);
  followDisplayDensity();
  root_.flush();
  // Characters that texts drawn in the last frame lacked, added before anything is drawn with their faces.
  fonts_->addNotedGlyphs();
  syncFontTexture();
  ++frame_;
  ImGui_ImplSDLRenderer_NewFrame();
  ImGui_ImplSDL2_NewFrame();
  // The toolkit only draws: input goes to the view tree, never to its own widgets.
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
  for (bool& down : io.MouseDown) down = false;
  // ImGui works in the frame's device pixels (the backend would scale only clip rectangles, not vertices).
  int pw = 0, ph = 0;
  SDL_GetRendererOutputSize(renderer_, &pw, &ph);
  io.DisplaySize = {float(pw), float(ph)};
  io.DisplayFramebufferScale = {1, 1};
  ImGui::NewFrame();
  Size screen = root_.screenSize();
  ImGui::SetNextWindowPos({0, 0});
  ImGui::SetNextWindowSize({screen.width * density_, screen.height * density_});
  ImGui::Begin("##screen", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                   ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoNav);
  ImGuiPainter painter(*this, ImGui::GetWindowDrawList());
  if (Element* top = root_.rootElement())
    paintTree(painter, *top, top->offset, Rect{0, 0, screen.width, screen.height});
  // A text field shows its cursor instead.
  if (Element* focused = root_.focusedField() ? nullptr : root_.focusedElement())
    paintFocusRing(painter, FocusRing::around(*focused, screen));
  float inset = root_.mediaQuery().viewInsets.bottom;
  if (inset > 0) paintKeyboard(painter, screen, inset);
  ImGui::End();
  // A text lacked characters: the next frame draws it with them.
  if (fonts_->hasNotedGlyphs()) root_.scheduleLayout();
  ImGui::Render();
  submitFrame();
  for (auto it = textures_.begin(); it != textures_.end();) {
    if (frame_ - it->second.lastFrame > 120) {
      SDL_DestroyTexture(it->second.texture);
      it = textures_.erase(it);
    } else {
      ++it;
    }
  }
  lastFrameMicros_ = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - started).count();
}

void Renderer::setRedraw(Redraw redraw) {
  redraw_ = redraw;
  submitter_->invalidate();
}

void Renderer::submitFrame() {
  constexpr SDL_Color kBackground{250, 250, 250, 255};
  ImDrawData& data = *ImGui::GetDrawData();
  if (redraw_ == Redraw::stock) {
    SDL_SetRenderDrawColor(renderer_, kBackground.r, kBackground.g, kBackground.b, kBackground.a);
    SDL_RenderClear(renderer_);
    ImGui_ImplSDLRenderer_RenderDrawData(&data);
    submitter_->invalidate();
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(renderer_, &w, &h);
    lastRedrawn_ = {0, 0, w, h};
    return;
  }
  // Where each atlas's white texel is: what samples only that is plain colour.
  std::vector<WhiteTexel> white;
  white.reserve(fontTextures_.size() + 1);
  auto add = [&white](const ImFontAtlas* atlas) {
    if (atlas && atlas->TexID) white.push_back({static_cast<SDL_Texture*>(atlas->TexID), atlas->TexUvWhitePixel});
  };
  add(ImGui::GetIO().Fonts);
  for (const auto& [atlas, texture] : fontTextures_)
    if (atlas->TexID == texture) add(atlas);
  submitter_->submit(renderer_, data, white, kBackground, redraw_ == Redraw::changed);
  lastRedrawn_ = submitter_->lastDrawn();
}

void Renderer::present() { SDL_RenderPresent(renderer_); }

namespace {
// The frame goes to libpng a band of rows at a time, so no second frame-sized buffer is touched (on a
// 2x frame that is 4 MB of fresh pages). Screen content is flat colour: the fastest deflate level
// without row filters writes it in a fraction of the default's time, at a size that hardly differs.
constexpr int kPngBandRows = 64;

struct PngFile {
  FILE* file = nullptr;
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~PngFile() {
    if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
    if (file) std::fclose(file);
  }
};
}  // namespace

bool Renderer::writePng(const std::string& path) {
  int w = 0, h = 0;
  SDL_GetRendererOutputSize(renderer_, &w, &h);
  if (w <= 0 || h <= 0) return false;
  PngFile out;
  out.file = std::fopen(path.c_str(), "wb");
  if (!out.file) return false;
  out.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!out.png) return false;
  out.info = png_create_info_struct(out.png);
  if (!out.info) return false;
  // Frames are opaque: three bytes a pixel, in the order the PNG writer takes them without a conversion.
  std::vector<unsigned char> band(size_t(w) * 3 * kPngBandRows);
  if (setjmp(png_jmpbuf(out.png))) return false;
  png_init_io(out.png, out.file);
  png_set_IHDR(out.png, out.info, png_uint_32(w), png_uint_32(h), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(out.png, 1);
  png_set_filter(out.png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_write_info(out.png, out.info);
  for (int y = 0; y < h; y += kPngBandRows) {
    SDL_Rect rows{0, y, w, std::min(kPngBandRows, h - y)};
    if (SDL_RenderReadPixels(renderer_, &rows, SDL_PIXELFORMAT_RGB24, band.data(), w * 3) != 0) return false;
    for (int r = 0; r < rows.h; ++r) png_write_row(out.png, band.data() + size_t(r) * size_t(w) * 3);
  }
  png_write_end(out.png, out.info);
  png_destroy_write_struct(&out.png, &out.info);
  out.png = nullptr;
  bool closed = std::fclose(out.file) == 0;
  out.file = nullptr;
  return closed;
}

void Renderer::run(EventLoop& loop) {
  while (processEvents()) {
    loop.runReady();
    drawFrame();
    SDL_RenderPresent(renderer_);
    auto wait = loop.timeUntilNextTimer();
    int ms = 16;
    if (wait) ms = std::clamp(int(wait->count() / 1000), 0, 16);
    // The rest of a burst of input is handled in the next frames without a wait.
    if (!hasPendingInput()) SDL_WaitEventTimeout(nullptr, ms);
  }
}

int runApp(ViewPtr app, int argc, char** argv, Backends backends, std::string videoDriver) {
  std::string screenshot;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string_view(argv[i]) == "--screenshot") screenshot = argv[i + 1];
  if (!screenshot.empty() && videoDriver.empty()) videoDriver = "offscreen";
  EventLoop* existing = EventLoop::currentOrNull();
  std::unique_ptr<EventLoop> own;
  if (!existing) own = std::make_unique<EventLoop>();
  EventLoop& loop = existing ? *existing : *own;
  ViewRoot root(defaultBackends(std::move(backends)));
  Renderer::Options options;
  options.videoDriver = std::move(videoDriver);
  Renderer renderer(root, std::move(options));
  root.attach(std::move(app));
  if (!screenshot.empty()) {
    // Let start-up work that needs no outside answer settle, then draw twice (ImGui lays out in the first).
    for (int i = 0; i < 20; ++i) {
      loop.runUntilIdle();
      renderer.drawFrame();
      loop.waitForPost(std::chrono::milliseconds(10));
    }
    bool ok = renderer.writePng(screenshot);
    root.detach();
    return ok ? 0 : 1;
  }
  renderer.run(loop);
  root.detach();
  return 0;
}

}  // namespace engine::render
