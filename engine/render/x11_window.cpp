#include "engine/render/x11_window.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <string>

#include "engine/runtime/log.h"

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xlib.h>
#endif

namespace engine::render {

#if defined(SDL_VIDEO_DRIVER_X11)
namespace {
int logError(Display* display, XErrorEvent* error) {
  char text[256] = {};
  XGetErrorText(display, error->error_code, text, sizeof text);
  print("X error (the run goes on): " + std::string(text) + ", request " + std::to_string(error->request_code) + "." +
        std::to_string(error->minor_code) + ", resource " + std::to_string(error->resourceid));
  return 0;
}
}  // namespace

void logX11Errors() { XSetErrorHandler(logError); }

X11Window::X11Window(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  display_ = info.info.x11.display;
  window_ = info.info.x11.window;
  // Replaces SDL's own handler too, which ends the process after restoring the display's mode.
  XSetErrorHandler(logError);
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

X11Window::~X11Window() {
  if (!display_) return;
  SDL_EventState(SDL_SYSWMEVENT, SDL_DISABLE);
  // SDL puts Xlib's handler back when it closes the display; until then errors are logged.
}

bool X11Window::destroyedBy(const SDL_Event& event) const {
  if (!display_ || event.type != SDL_SYSWMEVENT || !event.syswm.msg) return false;
  const SDL_SysWMmsg& msg = *event.syswm.msg;
  if (msg.subsystem != SDL_SYSWM_X11) return false;
  const XEvent& x = msg.msg.x11.event;
  return x.type == DestroyNotify && x.xdestroywindow.window == window_;
}

void X11Window::sync() const {
  if (display_) XSync(static_cast<Display*>(display_), False);
}
#else
void logX11Errors() {}
X11Window::X11Window(SDL_Window*) {}
X11Window::~X11Window() = default;
bool X11Window::destroyedBy(const SDL_Event&) const { return false; }
void X11Window::sync() const {}
#endif

}  // namespace engine::render
