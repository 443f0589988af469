#pragma once
#include <memory>
#include <optional>
#include <string>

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

  // The text a key press typed when its key's meaning changed after the press, as the key map gave it at the
  // press; nothing for any other event. A key is read when the window system's events are read, and a tool
  // that types what the layout lacks (xdotool) binds the character to a spare key for the press alone: by the
  // time a busy frame lets the events be read, the key may mean nothing, or the next character.
  std::optional<std::string> textOfRemappedKey(const SDL_Event& event) const;

 private:
  class KeyMapWatch;
  void* display_ = nullptr;
  unsigned long window_ = 0;
  std::unique_ptr<KeyMapWatch> keys_;
};

}  // namespace engine::render
