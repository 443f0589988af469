#pragma once
#include <map>
#include <memory>
#include <string>

#include "engine/runtime/event_loop.h"
#include "engine/ui/element.h"
#include "engine/ui/image.h"
#include "engine/ui/view_root.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
struct ImGuiContext;

namespace engine::render {

// Draws a view tree in an SDL window with Dear ImGui, frame by frame, and feeds the
// window's mouse and keyboard input back into the tree. With SDL_VIDEODRIVER=offscreen
// nothing shows and frames can be written to PNG files.
class FontRegistry;

class Renderer {
 public:
  struct Options {
    ui::Size size{390, 844};
    std::string title = "Vintrel";
  };
  // The root's text measurer must be a FontRegistry (defaultBackends makes one): layout measures with it and the
  // renderer draws with its atlas.
  Renderer(ui::ViewRoot& root, Options options);
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // Handles pending window events; false once the window was closed.
  bool processEvents();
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

 private:
  friend class ImGuiPainter;
  SDL_Texture* textureFor(const ui::DecodedImage& img);
  void syncFontTexture();

  ui::ViewRoot& root_;
  std::shared_ptr<FontRegistry> fonts_;
  Options options_;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  ImGuiContext* imgui_ = nullptr;
  uint64_t fontVersion_ = 0;
  struct CachedTexture {
    SDL_Texture* texture = nullptr;
    uint64_t lastFrame = 0;
  };
  std::map<uint64_t, CachedTexture> textures_;
  struct FieldEdit {
    uint64_t revision = 0;
    bool requested = false;
    bool wasActive = false;
    bool placeCursor = true;
  };
  std::map<uint64_t, FieldEdit> edits_;
  uint64_t frame_ = 0;
  bool mouseDown_ = false;
  double lastFrameMicros_ = 0;
  double startSeconds_ = 0;
};

// Runs the app in a window; with "--screenshot FILE" draws it offscreen, writes the PNG and returns. The backends
// not given (all but the App's network image loader, usually) are the renderer's own.
int runApp(ui::ViewPtr app, int argc, char** argv, ui::Backends backends = {});

}  // namespace engine::render
