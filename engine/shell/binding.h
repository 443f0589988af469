#pragma once
#include "engine/ui/element.h"

namespace engine::shell {

class Engine;

// What the App's `main` talks to: the running engine.
// Fails when no engine runs (the App was not started by the shell).
void ensureInitialized();
// Shows the root view in the engine's window; the previous one, if any, leaves the tree.
void runApp(ui::ViewPtr root);

// The shell installs the engine that the two calls above reach; nullptr removes it.
void setCurrentEngine(Engine* engine);
Engine* currentEngine();

}  // namespace engine::shell
