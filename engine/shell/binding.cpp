/*
 * Holds the engine pointer the shell installs and routes the App's calls to it; each call first
 * goes through ensureInitialized, which throws std::logic_error while none is set.
 */
#include "engine/shell/binding.h"

#include <stdexcept>

#include "engine/shell/engine.h"

namespace engine::shell {
namespace {
Engine* current = nullptr;
}

void setCurrentEngine(Engine* engine) { current = engine; }
Engine* currentEngine() { return current; }

void ensureInitialized() {
  if (!current) throw std::logic_error("The engine is not running: the App must be started by the shell");
}

const Settings& settings() {
  ensureInitialized();
  return current->settings();
}

BinaryMessenger& messenger() {
  ensureInitialized();
  return current->messenger();
}

std::shared_ptr<const ui::AssetBundle> assets() {
  ensureInitialized();
  return current->assets();
}

void runApp(ui::ViewPtr root, const NetworkImagesFactory& networkImages) {
  ensureInitialized();
  std::shared_ptr<ui::NetworkImageLoader> loader;
  // The loader is made only when a factory is given, from the view root's image decoder.
  if (networkImages) loader = networkImages(current->viewRoot().backends().images);
  current->setRootView(std::move(root), std::move(loader));
}

}  // namespace engine::shell
