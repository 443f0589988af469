#pragma once
#include <functional>
#include <memory>

#include "engine/shell/app_delegate.h"

namespace engine::shell {

// Makes the delegate on the run's messenger.
using DelegateFactory = std::function<std::unique_ptr<EngineAppDelegate>(BinaryMessenger& messenger)>;

// The application main routine: reads the command line (`--screenshot FILE [--after SECONDS]`
// draws offscreen, writes the PNG and ends), opens the window, creates the delegate and runs its
// launch handling, then runs the UI loop until the window closes. It ends cleanly: the view tree
// goes (the app's provider disposes its services), the work that started runs out, the plugins
// stop their threads, and only then does the loop go. Returns the process's exit status.
int applicationMain(int argc, char** argv, const DelegateFactory& makeDelegate);

template <class Delegate>
int applicationMain(int argc, char** argv) {
  return applicationMain(argc, argv, [](BinaryMessenger& messenger) { return std::make_unique<Delegate>(messenger); });
}

}  // namespace engine::shell
