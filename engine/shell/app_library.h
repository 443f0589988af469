#pragma once
#include <filesystem>
#include <string>

#include "engine/runtime/future.h"

// The App library's entry routine: it starts the app's `main` and hands over its future, which
// the engine owns from then on.
#define VINTREL_APP_ENTRY_SYMBOL "vintrel_app_entry"
#define VINTREL_APP_ENTRY(mainFunction)                                         \
  extern "C" __attribute__((visibility("default"))) void* vintrel_app_entry() { \
    return new engine::Future<void>(mainFunction());                            \
  }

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

}  // namespace engine::shell
