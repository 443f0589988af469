#include "engine/shell/engine.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "engine/shell/app_library.h"

namespace engine::shell {

namespace {

std::string assetRootFor(const Settings& settings) {
  // Whatever the working directory, the assets come from the bundle unless the settings name a folder.
  return settings.assetDir.empty() ? (bundleDirectory() / "assets").string() : settings.assetDir;
}

}  // namespace

Engine::Engine(EventLoop& loop, EngineOptions options)
    : loop_(loop),
      options_(std::move(options)),
      assets_(std::make_shared<ui::AssetBundle>(assetRootFor(options_.settings))),
      root_(render::defaultBackends({.assets = assets_})) {
  // A screenshot is drawn in memory, whatever the setting says.
  std::string driver = options_.screenshot ? "offscreen" : options_.settings.videoDriver;
  renderer_ = std::make_unique<render::Renderer>(
      root_,
      render::Renderer::Options{options_.size, options_.title, 0, std::move(driver), options_.windowSystemReady});
  root_.title = options_.title;
  const char* current = SDL_GetCurrentVideoDriver();
  windowSystemWaits_ = !(current && std::string_view(current) == "offscreen");
  root_.onNeedsFrame = [this] { frameWanted_ = true; };
  // The app closes the window itself once the user has agreed to a close it first kept open.
  root_.onCloseWindow = [this] { requestQuit(); };
  // Work posted from other threads wakes the window system's wait.
  wakeEvent_ = SDL_RegisterEvents(1);
  loop_.inbox()->setWakeup([type = wakeEvent_] {
    SDL_Event e{};
    e.type = type;
    SDL_PushEvent(&e);
  });
}

Engine::~Engine() {
  loop_.inbox()->setWakeup(nullptr);
  shutDown();
  renderer_.reset();
}

void Engine::setRootView(ui::ViewPtr root, std::shared_ptr<ui::NetworkImageLoader> networkImages) {
  if (networkImages) root_.setNetworkImages(std::move(networkImages));
  hasRoot_ = true;
  root_.attach(std::move(root));
  frameWanted_ = true;
}

void Engine::requestQuit() {
  quit_->store(true);
  loop_.post([] {});
  SDL_Event e{};
  e.type = wakeEvent_;
  SDL_PushEvent(&e);
}

void Engine::shutDown() {
  if (!hasRoot_) return;
  hasRoot_ = false;
  root_.detach();
  // What the disposals started (stream closes, cancelled transfers) completes now, on this loop.
  loop_.runUntilIdle();
}

bool Engine::drawAndPresent() {
  renderer_->drawFrame();
  renderer_->present();
  ++frames_;
  return true;
}

int Engine::run() {
  if (options_.screenshot) return runScreenshot();
  int framesAfterInput = 0;
  while (!quit_->load()) {
    loop_.runUntilIdle();
    if (frameWanted_ || root_.needsFlush() || framesAfterInput > 0) {
      frameWanted_ = false;
      if (framesAfterInput > 0) --framesAfterInput;
      drawAndPresent();
    }
    // Input is read at every turn, also while frames follow each other (a layout that asks for more, a
    // burst of input handled over several frames): however the view tree behaves, the window keeps
    // answering its clicks, keys and close button.
    const bool busy = root_.needsFlush() || framesAfterInput > 0 || renderer_->hasPendingInput();
    int waitMs = -1;
    if (auto next = loop_.timeUntilNextTimer())
      waitMs = int(std::clamp<int64_t>((next->count() + 999) / 1000, 0, int64_t{60} * 60 * 1000));
    if (busy) waitMs = 0;
    if (!windowSystemWaits_) {
      // A window system without a real wait (the offscreen one) would be polled; it brings no
      // input either, so the loop's own wait serves.
      loop_.waitForPost(std::chrono::milliseconds(waitMs < 0 ? 60 * 60 * 1000 : waitMs));
      continue;
    }
    if (waitMs != 0) {
      int got = waitMs < 0 ? SDL_WaitEvent(nullptr) : SDL_WaitEventTimeout(nullptr, waitMs);
      if (!got) continue;
    }
    // Input (anything but the loop's own wake-up) wants a frame, and one more so that the
    // immediate-mode toolkit can settle what the input changed.
    SDL_PumpEvents();
    SDL_FlushEvent(wakeEvent_);
    int input = SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
    if (input > 0 || renderer_->hasPendingInput()) {
      frameWanted_ = true;
      framesAfterInput = 1;
      if (!renderer_->processEvents()) break;
    }
  }
  return 0;
}

int Engine::runScreenshot() {
  // The app runs for real (its start-up, its requests) until the moment of the picture.
  auto deadline = std::chrono::steady_clock::now() + options_.screenshotAfter;
  for (;;) {
    loop_.runUntilIdle();
    if (!renderer_->processEvents()) return 1;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    if (quit_->load()) return 1;
    auto wait = left;
    if (auto next = loop_.timeUntilNextTimer())
      wait = std::min(wait, std::chrono::duration_cast<std::chrono::milliseconds>(*next));
    loop_.waitForPost(std::max(wait, std::chrono::milliseconds(1)));
  }
  // Two frames: the toolkit lays out text fields in the first.
  loop_.runUntilIdle();
  renderer_->drawFrame();
  loop_.runUntilIdle();
  renderer_->drawFrame();
  frames_ += 2;
  // NOLINTBEGIN(bugprone-unchecked-optional-access): only run with a screenshot path
  if (!renderer_->writePng(*options_.screenshot)) {
    std::fprintf(stderr, "Cannot write the screenshot %s\n", options_.screenshot->c_str());
    // NOLINTEND(bugprone-unchecked-optional-access)
    return 1;
  }
  return 0;
}

}  // namespace engine::shell
