#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/channels/binary_messenger.h"
#include "engine/render/codecs.h"
#include "engine/render/renderer.h"
#include "engine/runtime/event_loop.h"
#include "engine/runtime/settings.h"
#include "engine/ui/image.h"
#include "engine/ui/view_root.h"

namespace engine::shell {

struct EngineOptions {
  ui::Size size{390, 844};
  std::string title = "Vintrel";
  // Draw offscreen, write this PNG after `screenshotAfter` and stop.
  std::optional<std::string> screenshot{};
  std::chrono::milliseconds screenshotAfter{1000};
  // The run's settings, read from the environment once at start-up.
  Settings settings{};
  // See render::Renderer::Options::windowSystemReady.
  std::function<void()> windowSystemReady{};
};

// One window with one view tree on the UI thread's loop. Frames are drawn only when something
// changed: input, a rebuild or layout, a timer's work, a completion posted by a worker. An idle
// engine sleeps in the window system's wait and draws nothing.
class Engine {
 public:
  Engine(EventLoop& loop, EngineOptions options);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  void setRootView(ui::ViewPtr root, std::shared_ptr<ui::NetworkImageLoader> networkImages = nullptr);
  bool hasRootView() const { return hasRoot_; }
  // Runs until the window closes (or the screenshot is written); returns the exit status.
  int run();
  // Takes the view tree down: every state is disposed (the app's provider disposes its services),
  // and the work that this starts runs to its end on the loop.
  void shutDown();
  // Asks run() to return at its next turn; safe from any thread.
  void requestQuit();

  ui::ViewRoot& viewRoot() { return root_; }
  const Settings& settings() const { return options_.settings; }
  // The run's asset bundle: the VINTREL_ASSET_DIR setting, else the bundle's assets folder. The
  // fonts and the asset images of the view tree read from it, and the App's build manifest.
  const std::shared_ptr<ui::AssetBundle>& assets() const { return assets_; }
  // The run's channels: the host's plugins register on it and the App calls through it.
  BinaryMessenger& messenger() { return messenger_; }
  uint64_t framesDrawn() const { return frames_; }

 private:
  bool drawAndPresent();
  int runScreenshot();

  EventLoop& loop_;
  EngineOptions options_;
  // Declared before the view tree: the App's services, which go with the tree, still talk on it.
  BinaryMessenger messenger_;
  std::shared_ptr<ui::AssetBundle> assets_;
  ui::ViewRoot root_;
  std::unique_ptr<render::Renderer> renderer_;
  bool hasRoot_ = false;
  bool frameWanted_ = true;
  uint64_t frames_ = 0;
  uint32_t wakeEvent_ = 0;
  bool windowSystemWaits_ = true;
  std::shared_ptr<std::atomic<bool>> quit_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace engine::shell
