#pragma once
#include <filesystem>
#include <string>

#include "engine/runtime/future.h"

namespace packages {

// The assets shipped in the bundle (bundle/assets), read by their key: the path below that folder.
class AssetBundle {
 public:
  // Fails with "Unable to load asset: KEY" when the bundle has no such asset.
  engine::Future<std::string> loadString(std::string key) const;
};

AssetBundle& rootBundle();

// The bundle's asset folder: the one given here, else "assets" beside the running executable.
std::filesystem::path assetsDirectory();
void setAssetsDirectory(std::filesystem::path dir);

}  // namespace packages
