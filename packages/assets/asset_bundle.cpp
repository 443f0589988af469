/*
 * Locates the bundle's asset folder and reads assets from it by key on a worker. The chosen folder
 * is process-wide state guarded by a mutex. setAssetsDirectory overrides the folder, and
 * assetsDirectory otherwise falls back to "assets" beside the executable.
 */
#include "packages/assets/asset_bundle.h"

#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include "engine/runtime/worker.h"

namespace packages {
namespace {

std::mutex& dirMutex() {
  static std::mutex m;
  return m;
}
std::filesystem::path& chosenDir() {
  static std::filesystem::path dir;
  return dir;
}

}  // namespace

// The lock covers only the read of the chosen folder. With none set, the folder comes from the
// /proc/self/exe link, and a failure to read that link throws.
std::filesystem::path assetsDirectory() {
  {
    std::lock_guard lock(dirMutex());
    if (!chosenDir().empty()) return chosenDir();
  }
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) throw std::runtime_error("Cannot locate the bundle: " + ec.message());
  return exe.parent_path() / "assets";
}

void setAssetsDirectory(std::filesystem::path dir) {
  std::lock_guard lock(dirMutex());
  chosenDir() = std::move(dir);
}

engine::Future<std::string> AssetBundle::loadString(std::string key) const {
  auto dir = assetsDirectory();
  // The folder is resolved on the calling thread and captured by value, so a later
  // setAssetsDirectory does not change a load already started.
  return engine::runInWorker([dir, key] {
    std::filesystem::path rel(key);
    // Empty keys, absolute keys such as "/etc/x" and keys with any ".." part such as "a/../b" are
    // refused. They fail with the same message as a missing file.
    bool inside = !key.empty() && rel.is_relative();
    for (const auto& part : rel)
      if (part == "..") inside = false;
    std::ifstream in(dir / rel, std::ios::binary);
    if (!inside || !in) throw std::runtime_error("Unable to load asset: " + key);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  });
}

AssetBundle& rootBundle() {
  static AssetBundle bundle;
  return bundle;
}

}  // namespace packages
