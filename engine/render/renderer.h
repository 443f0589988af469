#pragma once
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "engine/render/draw_submit.h"
#include "engine/runtime/event_loop.h"
#include "engine/ui/element.h"
#include "engine/ui/image.h"
#include "engine/ui/view_root.h"

struct SDL_Window;
union SDL_Event;
struct SDL_Renderer;
struct SDL_Texture;
struct ImGuiContext;
struct ImFontAtlas;

namespace engine::render {

// Draws a view tree in an SDL window with Dear ImGui, frame by frame, and feeds the
// window's mouse and keyboard input back into the tree. With SDL_VIDEODRIVER=offscreen
// nothing shows and frames can be written to PNG files.
//
// The tree is laid out in points; frames are drawn at a pixel density (device pixels per
// point): a window's is its display's (what a high-DPI window gives), an offscreen frame's is
// twice the screen size unless told otherwise. ImGui itself works in device pixels, so its
// anti-aliasing fringe, curve tessellation and text placement are those of the real pixels.
class FontRegistry;
class X11Window;

class Renderer {
 public:
  struct Options {
    ui::Size size{390, 844};
    std::string title = "Vintrel";
    // Device pixels per point of offscreen frames; 0 is 2. A window draws at its display's density.
    float density = 0;
    // The window system SDL draws with (see engine::Settings::videoDriver): "offscreen" draws in
    // memory; empty = SDL's own choice.
    std::string videoDriver{};
    // Called once the window system is up, before the window and the fonts are made: work that
    // can overlap them but must not hold the dynamic loader during the window system's own start
    // (which loads a library) begins here.
    std::function<void()> windowSystemReady{};
  };
  // The root's text measurer must be a FontRegistry (defaultBackends makes one): layout measures with it and the
  // renderer draws with its atlas.
  Renderer(ui::ViewRoot& root, Options options);
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // Handles every pending window event, in the order they came; false once the window was closed, or destroyed
  // by another client. A burst of input (synthetic input, a held key's repeats, a fast typist) is handled
  // whole before the next frame.
  bool processEvents();
  // Input taken from the window system that waits to be handled.
  bool hasPendingInput() const;
  // Lays out what changed and draws one frame.
  void drawFrame();
  // Shows the last drawn frame in the window.
  void present();
  // Writes the last drawn frame as a PNG file.
  bool writePng(const std::string& path);
  // Draws and handles input until the window closes, running the loop's work in between.
  void run(EventLoop& loop);
  // The time one drawFrame took last, in microseconds.
  double lastFrameMicros() const { return lastFrameMicros_; }
  // Device pixels per point of the frames drawn.
  float density() const { return density_; }

  // How a frame reaches the window system's renderer: whole, through the toolkit's stock backend (the picture
  // and the time the others are held against); whole, with plain colour filled without a texture; or (the
  // default) only the part that differs from the last frame, where the renderer keeps the last frame's pixels.
  enum class Redraw { stock, whole, changed };
  void setRedraw(Redraw redraw);
  Redraw redraw() const { return redraw_; }
  // The device pixels the last drawFrame cleared and drew again; empty when nothing had changed.
  PixelBox lastRedrawn() const { return lastRedrawn_; }

 private:
  friend class ImGuiPainter;
  SDL_Texture* textureFor(const ui::DecodedImage& img);
  // Uploads the face's atlas if it is new or was baked again; true when it can be drawn from.
  bool fontTexture(ImFontAtlas* atlas);
  void syncFontTexture();
  // Hands the frame's draw data to the window system's renderer, the way setRedraw chose.
  void submitFrame();
  float displayDensity() const;
  void useDensity(float density);
  // A window moved to a display of another density draws at that one.
  void followDisplayDensity();
  ui::Offset toPoints(int windowX, int windowY) const;
  // Handles one window event; false when it closes the window.
  bool handleEvent(const SDL_Event& ev);

  ui::ViewRoot& root_;
  std::shared_ptr<FontRegistry> fonts_;
  Options options_;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  ImGuiContext* imgui_ = nullptr;
  bool offscreen_ = false;
  float density_ = 1;
  // Window coordinates (mouse, window size) per point: 1 for a window on a display (a high-DPI one counts in
  // points), the density offscreen (the window is as large as the frame).
  float windowScale_ = 1;
  std::map<ImFontAtlas*, SDL_Texture*> fontTextures_;
  struct CachedTexture {
    SDL_Texture* texture = nullptr;
    uint64_t lastFrame = 0;
  };
  std::map<uint64_t, CachedTexture> textures_;
  // The clipboard the view tree had before this renderer gave it the window system's.
  std::shared_ptr<ui::Clipboard> previousClipboard_;
  std::unique_ptr<X11Window> x11_;
  // Another client destroyed the window: the run ends as after a close.
  bool windowGone_ = false;
  // Made once the window system is up: it watches the window's events.
  std::unique_ptr<DrawSubmitter> submitter_;
  Redraw redraw_ = Redraw::changed;
  PixelBox lastRedrawn_{};
  uint64_t frame_ = 0;
  bool mouseDown_ = false;
  // The last key was a Space that pressed a control: the space character that comes with it is not typed.
  bool spacePressed_ = false;
  // A close request waits for the app's answer until the events of the frame are handled.
  bool closeAsked_ = false;
  struct InputQueue;
  std::unique_ptr<InputQueue> input_;
  double lastFrameMicros_ = 0;
  double startSeconds_ = 0;
};

// Runs the app in a window; with "--screenshot FILE" draws it offscreen, writes the PNG and returns. The backends
// not given (all but the App's network image loader, usually) are the renderer's own. `videoDriver` is the run's
// setting (see engine::Settings::videoDriver); empty = offscreen for a screenshot, else SDL's own choice.
int runApp(ui::ViewPtr app, int argc, char** argv, ui::Backends backends = {}, std::string videoDriver = {});

}  // namespace engine::render
