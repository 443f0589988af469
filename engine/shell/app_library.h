#pragma once
#include <filesystem>
#include <string>
#include <thread>

#include "engine/runtime/future.h"

// The App library's entry routine: it starts the app's `main` and hands over its future, which
// the engine owns from then on.
#define VINTREL_APP_ENTRY_SYMBOL "vintrel_app_entry"
// NOLINTBEGIN(bugprone-macro-parentheses): the macro defines a function, not an expression
#define VINTREL_APP_ENTRY(mainFunction)                                         \
  extern "C" __attribute__((visibility("default"))) void* vintrel_app_entry() { \
    return new engine::Future<void>(mainFunction());                            \
  }
// NOLINTEND(bugprone-macro-parentheses)

namespace engine::shell {

// The folder of the running executable: the bundle.
std::filesystem::path bundleDirectory();
// Where the App library lies in the bundle: lib/libApp.so beside the executable.
std::filesystem::path appLibraryPath();

// The App library, opened from an absolute path only (no search path of the environment is
// consulted). It stays loaded for the rest of the process: objects made by its code may outlive
// the run (statics, callbacks still queued), so it is never closed.
class AppLibrary {
 public:
  // Fails with "Cannot load the App library PATH: REASON".
  static AppLibrary open(const std::filesystem::path& path);
  // Calls the entry routine; fails when the library has none.
  Future<void> runEntry() const;

 private:
  explicit AppLibrary(void* handle, std::string path) : handle_(handle), path_(std::move(path)) {}
  void* handle_;
  std::string path_;
};

// Loads the App library on a thread of its own while the window is being made: the loading and
// binding of it and of the network and TLS libraries it links is a good part of a start, and it
// needs nothing of the window. `AppLibrary::open` of the same path then finds it loaded (or waits for
// the loader to finish). A library that cannot be loaded is reported by `open`, not here. The
// destructor waits for the thread.
class AppLibraryPreload {
 public:
  explicit AppLibraryPreload(std::filesystem::path path);
  ~AppLibraryPreload();
  AppLibraryPreload(const AppLibraryPreload&) = delete;
  AppLibraryPreload& operator=(const AppLibraryPreload&) = delete;

 private:
  std::thread thread_;
};

}  // namespace engine::shell
