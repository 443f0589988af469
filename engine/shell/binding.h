#pragma once
#include <functional>
#include <memory>

#include "engine/channels/binary_messenger.h"
#include "engine/runtime/settings.h"
#include "engine/ui/backends.h"
#include "engine/ui/element.h"
#include "engine/ui/image.h"

namespace engine::shell {

class Engine;

// What the App's `main` talks to: the running engine.
// Fails when no engine runs (the App was not started by the shell).
void ensureInitialized();
// The run's settings, as the shell read them at start-up. Fails like ensureInitialized.
const Settings& settings();
// The run's messenger, on which the host's plugins are registered. Fails like ensureInitialized.
BinaryMessenger& messenger();
// The run's asset bundle (Engine::assets). Fails like ensureInitialized.
std::shared_ptr<const ui::AssetBundle> assets();
// Makes the App's network image loader, given the engine's picture decoder.
using NetworkImagesFactory =
    std::function<std::shared_ptr<ui::NetworkImageLoader>(std::shared_ptr<const ui::ImageDecoder> decoder)>;
// Shows the root view in the engine's window; the previous one, if any, leaves the tree.
void runApp(ui::ViewPtr root, const NetworkImagesFactory& networkImages = nullptr);

// The shell installs the engine that the two calls above reach; nullptr removes it.
void setCurrentEngine(Engine* engine);
Engine* currentEngine();

}  // namespace engine::shell
