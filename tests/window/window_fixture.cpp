/*
 * Runs a windowed app end to end under a private Xvfb server: SetUp starts Xvfb, then a local
 * DevServer, then the app with an environment pointing at both, finds the app's top-level window,
 * and waits for the sign-in screen to settle. Tests then drive the window with XTest mouse and key
 * events and read it back as 24-bit pixels, either by counting colours in regions or by waiting
 * until the picture stops changing. They can also inspect the requests the DevServer logged.
 * TearDown saves a picture on failure and stops the app, then Xvfb, then the server.
 */
#include "tests/window/window_fixture.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

extern char** environ;

namespace window_testing {

namespace fs = std::filesystem;

namespace {

// A path that cannot be opened leaves the stream failed, so the result is an empty string rather
// than an error.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The processor time a process has used, in clock ticks (user and system, all its threads); 0 when it
// cannot be read.
long processorTicks(pid_t pid) {
  // With a pid of 0 or -1 there is no single process to read, so the result is 0.
  if (pid <= 0) return 0;
  const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  // The command name in parentheses may hold spaces; the fields after it are plain numbers.
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  // The +2 skips the ')' and the space after it, so the stream starts at the state field.
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  long utime = 0, stime = 0;
  // After the name: state is field 3, utime 14 and stime 15.
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::atol(field.c_str());
    if (i == 15) stime = std::atol(field.c_str());
  }
  // Both counts are cumulative since the process started, so callers compare two readings rather
  // than one value.
  return utime + stime;
}

// Starts `argv` with exactly `env` as its environment and its output in `out`; -1 when it cannot start.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const fs::path& out,
            int keepFd = -1) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // Standard output is appended to `out` and standard error is then duplicated onto it, so both
  // streams land in one file in the order they were written.
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  (void)keepFd;  // inherited: it has no close-on-exec flag
  std::vector<char*> args, envp;
  for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawnp searches PATH for args[0]; the PATH it uses is the one in `env`, which is why
  // every caller passes PATH explicitly.
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// Xlib's default error handler exits the process; this one drops the error, so a request on a
// window that has just gone away does not end the test run.
int ignoreXErrors(Display*, XErrorEvent*) { return 0; }

}  // namespace

int Pixels::differingIn(const Pixels& other, int x, int y, int w, int h) const {
  int n = 0;
  // The region is clipped to the overlap of both pictures, so an empty or out-of-range region
  // counts 0.
  for (int yy = std::max(0, y); yy < std::min(y + h, std::min(height, other.height)); ++yy)
    for (int xx = std::max(0, x); xx < std::min(x + w, std::min(width, other.width)); ++xx)
      if (at(xx, yy) != other.at(xx, yy)) ++n;
  return n;
}

int Pixels::count(uint32_t colour, int x, int y, int w, int h) const {
  int n = 0;
  // For example, x = -10 and w = 30 scans columns 0 to 19, and w <= 0 scans nothing.
  for (int yy = std::max(0, y); yy < std::min(y + h, height); ++yy)
    for (int xx = std::max(0, x); xx < std::min(x + w, width); ++xx)
      if (at(xx, yy) == colour) ++n;
  return n;
}

bool Pixels::writePng(const fs::path& path) const {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // On a libpng error, control jumps back into setjmp with a nonzero value, so `ok` becomes false
  // and the writing block is skipped.
  bool ok = png && info && !setjmp(png_jmpbuf(png));
  if (ok) {
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row(size_t(width) * 3);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        // Pixels are held as 0xRRGGBB, so 0x1A2B3C becomes the bytes 0x1A, 0x2B and 0x3C.
        uint32_t p = at(x, y);
        row[size_t(x) * 3] = png_byte(p >> 16);
        row[size_t(x) * 3 + 1] = png_byte(p >> 8);
        row[size_t(x) * 3 + 2] = png_byte(p);
      }
      png_write_row(png, row.data());
    }
    png_write_end(png, info);
  }
  if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
  // A failed close also counts as a failure, since buffered data may not have reached the file.
  return std::fclose(f) == 0 && ok;
}

// waitpid returns 0 only while the child still runs; once it has ended, this call reaps it, and
// its exit status can no longer be read.
bool Child::running() const { return pid > 0 && ::waitpid(pid, nullptr, WNOHANG) == 0; }

// The child is asked to end with SIGTERM and polled every 20ms for up to `grace`; after that it
// gets SIGKILL and a blocking wait.
int Child::stop(std::chrono::milliseconds grace) {
  if (pid <= 0) return -1;
  ::kill(pid, SIGTERM);
  int status = 0;
  auto deadline = std::chrono::steady_clock::now() + grace;
  pid_t done = 0;
  while ((done = ::waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(20ms);
  if (done == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  pid = -1;
  // A child ended by a signal, including the SIGTERM sent above, reports -1, as does a second
  // call, because pid is now -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void WindowTest::SetUp() {
  // Each step depends on the previous one: the app's environment needs the display name and the
  // server's host, and findWindow needs the app's pid.
  startXvfb();
  // An ASSERT failing inside a helper returns only from that helper, so each step checks for a
  // fatal failure before going on.
  if (HasFatalFailure()) return;
  server = std::make_unique<devserver::DevServer>(devserver::Options{home_.path().string(), "", 0});
  server->start();
  startApp();
  if (HasFatalFailure()) return;
  findWindow();
  if (HasFatalFailure()) return;
  // The sign-in screen is drawn: its white Login button on black.
  ASSERT_TRUE(waitUntil([&] { return windowPixels().count(0xFFFFFF, 121, 592, 147, 44) > 4000; }, "the sign-in screen"))
      << appOutput();
  waitForStillPicture();
}

void WindowTest::TearDown() {
  // The picture is taken before the display connection is closed, and only if the window is still
  // mapped.
  if (HasFailure() && display_ && windowIsShown()) {
    auto shot = screenshot("failure");
    std::printf("The window at the failure: %s\nThe app's output:\n%s\n", shot.c_str(), appOutput().c_str());
  }
  // The app is stopped before its display and server go away, so it is not left running against a
  // dead X server.
  app_.stop();
  if (display_) XCloseDisplay(display_);
  display_ = nullptr;
  xvfb_.stop();
  if (server) server->stop();
}

void WindowTest::startXvfb() {
  // Xvfb picks a free display number itself and writes it to the pipe once it accepts connections.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // The pipe's write end is passed by number and has no close-on-exec flag, so Xvfb inherits it
  // and can write to it.
  xvfb_.pid = spawn(
      {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"},
      {"PATH=/usr/bin:/bin"}, output_.path() / "xvfb.txt", fds[1]);
  ::close(fds[1]);
  ASSERT_GT(xvfb_.pid, 0) << "Xvfb cannot be started (Debian package xvfb)";
  std::string number;
  auto deadline = std::chrono::steady_clock::now() + testing_support::kHangLimit;
  // Reading goes on until a newline arrives or the hang limit passes, polling in 200ms slices.
  while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fds[0], POLLIN, 0};
    if (::poll(&p, 1, 200) <= 0) continue;
    char buf[16];
    ssize_t n = ::read(fds[0], buf, sizeof buf);
    // End of file means every writer has closed the pipe; since the parent's copy was closed
    // above, that means Xvfb has ended.
    if (n <= 0) break;
    number.append(buf, size_t(n));
  }
  ::close(fds[0]);
  ASSERT_NE(number.find('\n'), std::string::npos) << "Xvfb did not start:\n" << readFile(output_.path() / "xvfb.txt");
  displayName_ = ":" + number.substr(0, number.find('\n'));
  display_ = XOpenDisplay(displayName_.c_str());
  ASSERT_NE(display_, nullptr) << "cannot connect to Xvfb on " << displayName_;
  XSetErrorHandler(ignoreXErrors);
  int event = 0, error = 0, major = 0, minor = 0;
  // Every input helper below sends events through XTest, so the fixture cannot run without it.
  ASSERT_TRUE(XTestQueryExtension(display_, &event, &error, &major, &minor)) << "Xvfb has no XTest";
  if (!keyboardLayout.empty()) {
    // The server keeps the layout while this connection lasts (and -noreset keeps it after).
    Child setxkbmap;
    setxkbmap.pid = spawn({"setxkbmap", "-display", displayName_, keyboardLayout}, {"PATH=/usr/bin:/bin"},
                          output_.path() / "setxkbmap.txt");
    ASSERT_GT(setxkbmap.pid, 0) << "setxkbmap cannot be started (Debian package x11-xkb-utils)";
    int status = 0;
    ::waitpid(setxkbmap.pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "setxkbmap " << keyboardLayout << " failed:\n"
                                                               << readFile(output_.path() / "setxkbmap.txt");
    // This connection's own key map follows.
    XSync(display_, False);
    XEvent e;
    // Draining the queue lets XRefreshKeyboardMapping update Xlib's keycode cache, so later
    // XKeysymToKeycode calls see the new layout.
    while (XPending(display_)) {
      XNextEvent(display_, &e);
      if (e.type == MappingNotify) XRefreshKeyboardMapping(&e.xmapping);
    }
  }
}

void WindowTest::startApp() {
  const fs::path exe = QUORVANE_EXE;
  // spawn gives the app exactly this list, so nothing from the test's own environment reaches it
  // except what is added below.
  std::vector<std::string> env = {"PATH=/usr/bin:/bin",
                                  "HOME=" + home_.path().string(),
                                  "DISPLAY=" + displayName_,
                                  "VINTREL_DATA_DIR=" + data_.path().string(),
                                  "VINTREL_API_HOST=" + server->host(),
                                  "VINTREL_CA_FILE=" + server->caFile(),
                                  "VINTREL_CONNECTIVITY=wifi",
                                  "VINTREL_LOCATION=-33.86,151.21",
                                  "XDG_RUNTIME_DIR=" + home_.path().string()};
  // The sanitizer build's options reach the app as they reach the test.
  // The sanitizer build's options reach the app as they reach the test, but for leaks: the window system
  // library loads the desktop bus library at run time and unloads it at exit, and what that library keeps for
  // the life of the process can then no longer be told apart from the app's own. The app's leaks are checked
  // by the tests that run it in process.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
    // For example, an unset ASAN_OPTIONS becomes "detect_leaks=0", and "halt_on_error=1" becomes
    // "halt_on_error=1:detect_leaks=0"; UBSAN_OPTIONS is passed only when it is set.
    std::string value = std::getenv(name) ? std::getenv(name) : "";
    if (std::string(name) == "ASAN_OPTIONS") value += value.empty() ? "detect_leaks=0" : ":detect_leaks=0";
    if (!value.empty()) env.push_back(std::string(name) + "=" + value);
  }
  // Tests' extra variables come last, so they can add to the list built above.
  env.insert(env.end(), appEnvironment.begin(), appEnvironment.end());
  app_.pid = spawn({exe.string()}, env, output_.path() / "app.txt");
  ASSERT_GT(app_.pid, 0) << "cannot start " << exe;
}

bool WindowTest::windowIsShown() {
  XWindowAttributes a{};
  // Without a window, or once the window is destroyed, the attribute query fails and the answer is
  // false.
  return window_ && XGetWindowAttributes(display_, window_, &a) && a.map_state == IsViewable;
}

void WindowTest::findWindow() {
  const Atom pidAtom = XInternAtom(display_, "_NET_WM_PID", False);
  // A window is taken only if its _NET_WM_PID matches the app's pid and it is viewable.
  auto ownedByApp = [&](Window w) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    bool mine = false;
    if (XGetWindowProperty(display_, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after, &data) ==
            Success &&
        data && items == 1 && format == 32)
      mine = pid_t(*reinterpret_cast<unsigned long*>(data)) == app_.pid;
    if (data) XFree(data);
    XWindowAttributes a{};
    return mine && XGetWindowAttributes(display_, w, &a) && a.map_state == IsViewable;
  };
  auto found = [&] {
    Window root = DefaultRootWindow(display_), parent = 0, *children = nullptr;
    unsigned int n = 0;
    window_ = 0;
    // Only the root's direct children are searched; waitUntil repeats the scan until one matches.
    if (!XQueryTree(display_, root, &root, &parent, &children, &n)) return false;
    for (unsigned int i = 0; i < n && !window_; ++i)
      if (ownedByApp(children[i])) window_ = children[i];
    if (children) XFree(children);
    return window_ != 0;
  };
  ASSERT_TRUE(waitUntil(found, "the app's window to show")) << appOutput();
  // Without a window manager the keyboard goes where the input focus is put.
  XSetInputFocus(display_, window_, RevertToPointerRoot, CurrentTime);
  sync();
}

// Callers that act on the window run this first, so a replacement window is found again before
// events or pixels go to a stale one.
void WindowTest::ensureWindow() {
  // The window system may replace the first window it made (a renderer that needs another visual).
  if (display_ && !windowIsShown()) findWindow();
}

void WindowTest::sync() { XSync(display_, False); }

void WindowTest::toWindow(int x, int y) {
  ensureWindow();
  int rx = 0, ry = 0;
  Window child = 0;
  // XTest motion takes root coordinates, so the window-relative point is first translated through
  // the root window.
  XTranslateCoordinates(display_, window_, DefaultRootWindow(display_), x, y, &rx, &ry, &child);
  XTestFakeMotionEvent(display_, DefaultScreen(display_), rx, ry, CurrentTime);
  sync();
}

// Modifiers are pressed in the given order and released in reverse, with `gap` between pointer
// move, press and release.
void WindowTest::click(int x, int y, std::chrono::milliseconds gap, const std::vector<unsigned long>& modifiers) {
  toWindow(x, y);
  for (auto m : modifiers) XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, m), True, CurrentTime);
  sync();
  std::this_thread::sleep_for(gap);
  XTestFakeButtonEvent(display_, 1, True, CurrentTime);
  sync();
  std::this_thread::sleep_for(gap);
  XTestFakeButtonEvent(display_, 1, False, CurrentTime);
  sync();
  std::this_thread::sleep_for(gap);
  for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it)
    XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, *it), False, CurrentTime);
  sync();
}

void WindowTest::stroke(std::vector<std::pair<int, int>> points, std::chrono::milliseconds gap) {
  if (points.empty()) return;
  toWindow(points[0].first, points[0].second);
  XTestFakeButtonEvent(display_, 1, True, CurrentTime);
  sync();
  // Events start at the first point, which is visited a second time, so the button goes down
  // before the pointer first moves.
  for (auto [x, y] : points) {
    std::this_thread::sleep_for(gap);
    toWindow(x, y);
  }
  std::this_thread::sleep_for(gap);
  XTestFakeButtonEvent(display_, 1, False, CurrentTime);
  sync();
}

void WindowTest::wheel(int x, int y, int notches) {
  toWindow(x, y);
  // In X, buttons 4 and 5 are the wheel: positive notches send button 5 and negative ones button
  // 4, so -3 means three presses of button 4, and 0 sends nothing.
  const unsigned int button = notches > 0 ? 5 : 4;
  for (int i = 0; i < std::abs(notches); ++i) {
    XTestFakeButtonEvent(display_, button, True, CurrentTime);
    XTestFakeButtonEvent(display_, button, False, CurrentTime);
    sync();
    std::this_thread::sleep_for(kHuman);
  }
}

void WindowTest::pressKey(unsigned long keysym, std::chrono::milliseconds gap,
                          const std::vector<unsigned long>& modifiers) {
  std::vector<KeyCode> held;
  held.reserve(modifiers.size() + 2);
  for (auto m : modifiers) held.push_back(XKeysymToKeycode(display_, m));
  const KeyCode code = XKeysymToKeycode(display_, keysym);
  // A keysym absent from the current layout maps to keycode 0.
  ASSERT_NE(code, 0) << "no key for keysym " << keysym;
  // A character on a higher level of its key needs Shift (level 2), AltGr (3) or both (4).
  int level = 0;
  while (level < 4 && XkbKeycodeToKeysym(display_, code, 0, level) != keysym) ++level;
  ASSERT_LT(level, 4) << "keysym " << keysym << " is not on the layout's first group";
  if (level == 1 || level == 3) held.push_back(XKeysymToKeycode(display_, XK_Shift_L));
  if (level == 2 || level == 3) {
    const KeyCode altGr = XKeysymToKeycode(display_, XK_ISO_Level3_Shift);
    ASSERT_NE(altGr, 0) << "the layout has no AltGr for keysym " << keysym;
    held.push_back(altGr);
  }
  for (auto m : held) XTestFakeKeyEvent(display_, m, True, CurrentTime);
  XTestFakeKeyEvent(display_, code, True, CurrentTime);
  sync();
  std::this_thread::sleep_for(gap);
  XTestFakeKeyEvent(display_, code, False, CurrentTime);
  // Release runs in reverse of press: first the key, then the shift keys and finally the caller's
  // modifiers.
  for (auto it = held.rbegin(); it != held.rend(); ++it) XTestFakeKeyEvent(display_, *it, False, CurrentTime);
  sync();
  std::this_thread::sleep_for(gap);
}

void WindowTest::typeUnmapped(unsigned long keysym, std::chrono::milliseconds gap) {
  int low = 0, high = 0, perCode = 0;
  XDisplayKeycodes(display_, &low, &high);
  // The map has perCode symbols for each keycode from low to high, so a code's symbols start at
  // (code - low) * perCode.
  KeySym* map = XGetKeyboardMapping(display_, KeyCode(low), high - low + 1, &perCode);
  ASSERT_NE(map, nullptr);
  // The highest key code without a symbol, as xdotool picks it.
  KeyCode spare = 0;
  for (int code = high; code >= low && !spare; --code) {
    bool empty = true;
    for (int i = 0; i < perCode; ++i) empty = empty && map[(code - low) * perCode + i] == NoSymbol;
    if (empty) spare = KeyCode(code);
  }
  XFree(map);
  ASSERT_NE(spare, 0) << "no spare key code";
  KeySym bound = keysym;
  // The spare key is bound to the keysym only long enough for its press to be read, and its
  // mapping is cleared again before the release.
  XChangeKeyboardMapping(display_, spare, 1, &bound, 1);
  sync();
  XTestFakeKeyEvent(display_, spare, True, CurrentTime);
  sync();
  std::this_thread::sleep_for(gap / 2);
  KeySym none = NoSymbol;
  XChangeKeyboardMapping(display_, spare, 1, &none, 1);
  sync();
  XTestFakeKeyEvent(display_, spare, False, CurrentTime);
  sync();
  std::this_thread::sleep_for(gap / 2);
}

void WindowTest::pressKeysAtOnce(const std::vector<unsigned long>& keysyms) {
  for (auto keysym : keysyms) {
    const KeyCode code = XKeysymToKeycode(display_, keysym);
    ASSERT_NE(code, 0) << "no key for keysym " << keysym;
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    // No sync or pause comes between keys, so all the presses and releases reach the server
    // together at the one sync below.
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
  }
  sync();
}

void WindowTest::typeText(const std::string& ascii, std::chrono::milliseconds gap) {
  // Printable ASCII characters are their own keysyms.
  for (char c : ascii) {
    // The cast through unsigned char keeps bytes above 0x7F from turning into negative keysyms.
    pressKey(c == '\n' ? XK_Return : static_cast<unsigned long>(static_cast<unsigned char>(c)), gap);
    // A failed ASSERT in pressKey returns only from pressKey, so typing stops here rather than
    // going on after a missing key.
    if (HasFatalFailure()) return;
  }
}

bool WindowTest::waitUntil(const std::function<bool()>& condition, const std::string& what,
                           std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // A condition that already holds returns true at once, without sleeping.
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "gave up waiting for " << what;
      return false;
    }
    if (app_.pid > 0 && !app_.running()) {
      ADD_FAILURE() << "the app ended while waiting for " << what;
      // The child was reaped by running(), so the pid is dropped and later waits and TearDown do
      // not act on it again.
      app_.pid = -1;
      return false;
    }
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

Pixels WindowTest::windowPixels() {
  Pixels out;
  ensureWindow();
  XWindowAttributes a{};
  if (!window_ || !XGetWindowAttributes(display_, window_, &a)) return out;
  // The window is read from the server in full at its current size; a window that vanished yields
  // an empty Pixels.
  XImage* image = XGetImage(display_, window_, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
  if (!image) return out;
  out.width = a.width;
  out.height = a.height;
  out.rgb.resize(size_t(a.width) * size_t(a.height));
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x)
      out.rgb[size_t(y) * size_t(a.width) + size_t(x)] = XGetPixel(image, x, y) & 0xFFFFFF;
  XDestroyImage(image);
  return out;
}

Pixels WindowTest::waitForStillPicture(std::chrono::milliseconds quiet, std::chrono::milliseconds timeout) {
  Pixels last = windowPixels();
  long busy = processorTicks(app_.pid);
  auto stillSince = std::chrono::steady_clock::now();
  auto deadline = stillSince + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(100ms);
    Pixels now = windowPixels();
    const long ticks = processorTicks(app_.pid);
    // An idle app draws nothing and runs nothing; a tick or two a period is its background polling.
    if (now.rgb != last.rgb || ticks - busy > 2) {
      last = std::move(now);
      stillSince = std::chrono::steady_clock::now();
    } else if (std::chrono::steady_clock::now() - stillSince >= quiet) {
      // For example, with a 500ms quiet period, about five unchanged 100ms samples in a row return
      // the last picture.
      return last;
    }
    busy = ticks;
  }
  std::printf("The window did not come to rest within %lld ms\n", static_cast<long long>(timeout.count()));
  // On timeout the most recent picture is still returned, with a printed note rather than a test
  // failure.
  return last;
}

fs::path WindowTest::screenshot(const std::string& name) {
  const char* dir = std::getenv("VINTREL_WINDOW_SHOTS");
  // Pictures of the steps are kept when asked for; the picture of a failure always.
  if (!dir && name != "failure") return {};
  fs::path folder = dir ? fs::path(dir) : fs::temp_directory_path();
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // Outside a running test, the file name falls back to "window".
  std::string test = info ? std::string(info->test_suite_name()) + "." + info->name() : "window";
  fs::path path = folder / (test + "-" + name + ".png");
  fs::create_directories(folder);
  if (!windowPixels().writePng(path)) return {};
  return path;
}

std::vector<devserver::LoggedRequest> WindowTest::requestsTo(const std::string& path) const {
  std::vector<devserver::LoggedRequest> out;
  for (auto& r : server->requests())
    if (r.path == path) out.push_back(r);
  return out;
}

std::optional<devserver::LoggedRequest> WindowTest::waitForRequest(const std::string& path, size_t count,
                                                                   std::chrono::milliseconds timeout) {
  if (!waitUntil([&] { return requestsTo(path).size() >= count; }, "a request to " + path, timeout)) return {};
  // `count` is 1-based: count 2 waits for two requests and returns the second one.
  return requestsTo(path)[count - 1];
}

void WindowTest::closeWindow() {
  // No window manager runs on Xvfb, so the close request a window manager would send is built by
  // hand: WM_PROTOCOLS carrying WM_DELETE_WINDOW.
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = window_;
  e.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = long(XInternAtom(display_, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(display_, window_, False, NoEventMask, &e);
  sync();
}

void WindowTest::destroyWindowFromOutside() {
  XDestroyWindow(display_, window_);
  sync();
  // With window_ cleared, the next ensureWindow looks for the app's window again instead of using
  // the destroyed one.
  window_ = 0;
}

int WindowTest::waitForExit(std::chrono::milliseconds timeout) {
  int status = 0;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    // On timeout app_.pid is left set, so TearDown still stops the app; an exit by signal returns
    // -1, like a timeout.
    pid_t done = ::waitpid(app_.pid, &status, WNOHANG);
    if (done == app_.pid) {
      app_.pid = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::this_thread::sleep_for(50ms);
  }
  return -1;
}

void WindowTest::signIn() {
  click(kEmailField.x, kEmailField.y);
  typeText(user.email);
  // Tab moves the focus from the email field to the password field.
  pressKey(XK_Tab);
  typeText(user.password);
  // Return in the password field signs in, as the button does.
  pressKey(XK_Return);
  waitUntilSignedIn();
}

void WindowTest::openForm(Point card) {
  click(card.x, card.y);
  waitForTheForm();
}

void WindowTest::waitForTheForm() {
  ASSERT_TRUE(
      waitUntil([&] { return windowPixels().count(0x000000, 0, 0, 60, kAppBarBottom) > 20; }, "the form's back arrow"));
  waitForStillPicture();
}

void WindowTest::wheelAndSettle(int notches) {
  wheel(195, 400, notches);
  waitForStillPicture();
}

void WindowTest::waitUntilSignedIn() {
  auto login = waitForRequest("/users/login");
  if (!login) FAIL() << appOutput();
  // Parsing without exceptions yields a discarded value on bad JSON, which fails the is_object
  // check and shows the raw body.
  auto body = nlohmann::json::parse(login->body, nullptr, false);
  ASSERT_TRUE(body.is_object()) << login->body;
  // value() gives "" for a missing key, so an absent field fails as a mismatch rather than
  // throwing.
  EXPECT_EQ(body.value("identifier", ""), user.email);
  EXPECT_EQ(body.value("password", ""), user.password);
  ASSERT_TRUE(waitForRequest("/forms"));
  // The forms list, under the app bar.
  ASSERT_TRUE(waitUntil([&] { return windowPixels().count(kAppBarBlue, 0, 0, kWidth, kAppBarBottom) > 10000; },
                        "the forms list"));
  waitForStillPicture();
}

// The file holds the app's standard output and standard error, as written so far.
std::string WindowTest::appOutput() const { return readFile(output_.path() / "app.txt"); }

}  // namespace window_testing
