#pragma once

struct SDL_Window;
union SDL_Event;

namespace engine::render {

// From now on an X error is logged and the run goes on (Xlib's own handler ends the process). Called before SDL
// starts its X11 video, which keeps the handler it found and puts it back when it closes the display: errors
// that come in then (replies to what was asked of a window another client destroyed) are logged too.
void logX11Errors();

// What the window needs of X11 beyond SDL: another client may destroy it, and X errors must not end the run.
class X11Window {
 public:
  // For a window SDL shows on an X display; on any other window system it does nothing. While it lives, an X
  // error is logged and the run goes on (Xlib's own handler would end the process), and the window
  // system's events reach the event queue, so that the window's destruction by another client is seen.
  explicit X11Window(SDL_Window* window);
  ~X11Window();
  X11Window(const X11Window&) = delete;
  X11Window& operator=(const X11Window&) = delete;

  // True when the event tells that the window was destroyed (by another client: the app never does it itself
  // while it runs).
  bool destroyedBy(const SDL_Event& event) const;
  // Handles the replies to what was asked of the display so far, with the logging handler: called after the
  // window is destroyed, before SDL closes the display and puts Xlib's handler back.
  void sync() const;

 private:
  void* display_ = nullptr;
  unsigned long window_ = 0;
};

}  // namespace engine::render
