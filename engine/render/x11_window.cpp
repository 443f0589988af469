#include "engine/render/x11_window.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <string>

#include "engine/runtime/log.h"

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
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

// Reads the window's key presses on a connection of its own, on a thread that does nothing else: each press is
// read as its events arrive, with the key map of that moment. A press of a key whose meaning changed just before
// it or changes after it is marked: the window's own reading of that press, whenever a frame lets it come, may
// see another map. Keys of a layout that stays as it is are never marked, and their text stays SDL's (an input
// method's among it).
class X11Window::KeyMapWatch {
 public:
  struct Press {
    unsigned long time = 0;
    unsigned int keycode = 0, state = 0;
    std::string text;
    bool remapped = false;
  };

  static std::unique_ptr<KeyMapWatch> open(const char* displayName, Window window) {
    Display* display = XOpenDisplay(displayName);
    if (!display) return nullptr;
    const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) {
      XCloseDisplay(display);
      return nullptr;
    }
    // Another client may listen to a window's key presses beside the one that owns it.
    XSelectInput(display, window, KeyPressMask);
    XFlush(display);
    return std::unique_ptr<KeyMapWatch>(new KeyMapWatch(display, wake));
  }

  ~KeyMapWatch() {
    const uint64_t one = 1;
    if (::write(wake_, &one, sizeof one) < 0) {
      // The thread then ends with the display's connection.
    }
    thread_.join();
    XCloseDisplay(display_);
    ::close(wake_);
  }
  KeyMapWatch(const KeyMapWatch&) = delete;
  KeyMapWatch& operator=(const KeyMapWatch&) = delete;

  std::optional<Press> find(unsigned long time, unsigned int keycode, unsigned int state) const {
    std::lock_guard lock(mutex_);
    for (auto it = presses_.rbegin(); it != presses_.rend(); ++it)
      if (it->time == time && it->keycode == keycode && it->state == state) return *it;
    return std::nullopt;
  }

 private:
  static constexpr size_t kKept = 256;
  // A tool binds a character to a spare key just before it presses it.
  static constexpr auto kRecent = std::chrono::seconds(2);

  KeyMapWatch(Display* display, int wake) : display_(display), wake_(wake) {
    thread_ = std::thread([this] { run(); });
  }

  void run() {
    pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {wake_, POLLIN, 0}};
    for (;;) {
      while (XPending(display_) > 0) {
        XEvent e;
        XNextEvent(display_, &e);
        if (e.type == MappingNotify) noteMapping(e.xmapping);
        if (e.type == KeyPress) notePress(e.xkey);
      }
      if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
      if (fds[1].revents) return;
      if (fds[0].revents & (POLLERR | POLLHUP)) return;
    }
  }

  void notePress(XKeyEvent& key) {
    const auto& changed = remappedAt_[key.keycode & 0xFF];
    const bool recent = changed && std::chrono::steady_clock::now() - *changed < kRecent;
    Press press{key.time, key.keycode, key.state, {}, recent};
    // The key's character at the press: XLookupString reads the key map as it is now.
    char bytes[32];
    KeySym keysym = NoSymbol;
    XLookupString(&key, bytes, sizeof bytes, &keysym, nullptr);
    char utf8[16];
    if (keysym != NoSymbol && xkb_keysym_to_utf8(static_cast<xkb_keysym_t>(keysym), utf8, sizeof utf8) > 1)
      press.text = utf8;
    std::lock_guard lock(mutex_);
    presses_.push_back(std::move(press));
    if (presses_.size() > kKept) presses_.pop_front();
  }

  void noteMapping(XMappingEvent& mapping) {
    XRefreshKeyboardMapping(&mapping);
    if (mapping.request != MappingKeyboard) return;
    const auto first = static_cast<unsigned int>(mapping.first_keycode);
    const auto last = std::min(first + static_cast<unsigned int>(std::max(mapping.count, 0)), 256u);
    for (unsigned int k = first; k < last; ++k) remappedAt_[k] = std::chrono::steady_clock::now();
    std::lock_guard lock(mutex_);
    for (auto& press : presses_)
      if (press.keycode >= first && press.keycode < last) press.remapped = true;
  }

  Display* display_;
  int wake_;
  // When each key code's meaning last changed (the watching thread's own).
  std::array<std::optional<std::chrono::steady_clock::time_point>, 256> remappedAt_{};
  mutable std::mutex mutex_;
  std::deque<Press> presses_;
  std::thread thread_;
};

X11Window::X11Window(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  display_ = info.info.x11.display;
  window_ = info.info.x11.window;
  // Replaces SDL's own handler too, which ends the process after restoring the display's mode.
  XSetErrorHandler(logError);
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  keys_ = KeyMapWatch::open(DisplayString(static_cast<Display*>(display_)), window_);
}

X11Window::~X11Window() {
  keys_.reset();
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

std::optional<std::string> X11Window::textOfRemappedKey(const SDL_Event& event) const {
  if (!keys_ || event.type != SDL_SYSWMEVENT || !event.syswm.msg) return std::nullopt;
  const SDL_SysWMmsg& msg = *event.syswm.msg;
  if (msg.subsystem != SDL_SYSWM_X11) return std::nullopt;
  const XEvent& x = msg.msg.x11.event;
  // A key code of 0 carries an input method's text, which is not the key map's; Control makes a shortcut.
  if (x.type != KeyPress || x.xkey.window != window_ || x.xkey.keycode == 0 || (x.xkey.state & ControlMask))
    return std::nullopt;
  auto press = keys_->find(x.xkey.time, x.xkey.keycode, x.xkey.state);
  if (!press || !press->remapped || press->text.empty()) return std::nullopt;
  // What does not print (a Return, a Backspace) is no text.
  const auto first = static_cast<unsigned char>(press->text[0]);
  if (first < 0x20 || first == 0x7F) return std::nullopt;
  return press->text;
}
#else
class X11Window::KeyMapWatch {};
void logX11Errors() {}
X11Window::X11Window(SDL_Window*) {}
X11Window::~X11Window() = default;
bool X11Window::destroyedBy(const SDL_Event&) const { return false; }
void X11Window::sync() const {}
std::optional<std::string> X11Window::textOfRemappedKey(const SDL_Event&) const { return std::nullopt; }
#endif

}  // namespace engine::render
