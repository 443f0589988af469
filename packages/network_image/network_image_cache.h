#pragma once
#include <map>
#include <memory>
#include <string>

#include "engine/runtime/future.h"
#include "engine/runtime/settings.h"
#include "engine/ui/backends.h"

namespace packages {

// Network images: fetched once over HTTP(S), kept on disk in a folder of their own and in memory. The view
// toolkit's network images load through it once the App hands it to the view tree.
class NetworkImageCache : public engine::ui::NetworkImageLoader {
 public:
  // Files go to `directory` (made when first needed); pictures are decoded by `decoder` on worker threads.
  // `extraCaFile`, when not empty, is trusted beside the system's certificates (the VINTREL_CA_FILE setting).
  NetworkImageCache(std::string directory, std::shared_ptr<const engine::ui::ImageDecoder> decoder,
                    std::string extraCaFile = {});

  // The folder of the run's data directory that holds the images, beside the plugins' files:
  // <data dir>/image_cache. Fails with "No data directory: set VINTREL_DATA_DIR" when the settings
  // name no data directory.
  static std::string directoryFor(const engine::Settings& settings);

  // A failed load is tried again by the next call; one that succeeded is answered from memory.
  engine::Future<std::shared_ptr<const engine::ui::DecodedImage>> load(std::string url) override;
  // Forgets the images held in memory (the disk copies stay).
  void clearMemory() { memory_.clear(); }
  const std::string& directory() const { return directory_; }

 private:
  std::string directory_;
  std::string extraCaFile_;
  std::shared_ptr<const engine::ui::ImageDecoder> decoder_;
  std::map<std::string, engine::Future<std::shared_ptr<const engine::ui::DecodedImage>>> memory_{};
};

}  // namespace packages
