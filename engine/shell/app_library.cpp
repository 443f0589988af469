#include "engine/shell/app_library.h"

#include <dlfcn.h>

#include <memory>
#include <stdexcept>

namespace engine::shell {
namespace fs = std::filesystem;

fs::path bundleDirectory() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) throw std::runtime_error("Cannot find the running executable: " + ec.message());
  return exe.parent_path();
}

fs::path appLibraryPath() { return bundleDirectory() / "lib" / "libApp.so"; }

AppLibrary AppLibrary::open(const fs::path& path) {
  if (!path.is_absolute()) throw std::runtime_error("Cannot load the App library " + path.string() + ": not absolute");
  // A name with a slash is opened as given; dlopen then never searches LD_LIBRARY_PATH for it.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) throw std::runtime_error("Cannot load the App library " + path.string() + ": " + dlerror());
  return AppLibrary(handle, path.string());
}

AppLibraryPreload::AppLibraryPreload(fs::path path)
    : thread_([path = std::move(path)] {
        // Same flags as `open`, so that open's own call only takes a reference. Like the library
        // open() keeps, this reference is never given back.
        if (path.is_absolute()) dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
      }) {}

AppLibraryPreload::~AppLibraryPreload() {
  if (thread_.joinable()) thread_.join();
}

Future<void> AppLibrary::runEntry() const {
  dlerror();
  void* symbol = dlsym(handle_, VINTREL_APP_ENTRY_SYMBOL);
  if (!symbol) throw std::runtime_error("The App library " + path_ + " has no entry routine " VINTREL_APP_ENTRY_SYMBOL);
  auto entry = reinterpret_cast<void* (*)()>(symbol);
  std::unique_ptr<Future<void>> started(static_cast<Future<void>*>(entry()));
  return *started;
}

}  // namespace engine::shell
