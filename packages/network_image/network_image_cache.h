#pragma once
#include <map>
#include <memory>
#include <string>

#include "engine/runtime/future.h"
#include "engine/ui/backends.h"

namespace packages {

// Network images: fetched once over HTTP(S), kept on disk in a folder of their own and in memory. The view
// toolkit's network images load through it once the App hands it to the view tree.
class NetworkImageCache : public engine::ui::NetworkImageLoader {
 public:
  // Files go to `directory` (made when first needed); pictures are decoded by `decoder` on worker threads.
  NetworkImageCache(std::string directory, std::shared_ptr<const engine::ui::ImageDecoder> decoder);

  // VINTREL_DATA_DIR/image_cache, else a folder in the temporary directory.
  static std::string defaultDirectory();

  // A failed load is tried again by the next call; one that succeeded is answered from memory.
  engine::Future<std::shared_ptr<const engine::ui::DecodedImage>> load(std::string url) override;
  // Forgets the images held in memory (the disk copies stay).
  void clearMemory() { memory_.clear(); }
  const std::string& directory() const { return directory_; }

 private:
  std::string directory_;
  std::shared_ptr<const engine::ui::ImageDecoder> decoder_;
  std::map<std::string, engine::Future<std::shared_ptr<const engine::ui::DecodedImage>>> memory_{};
};

}  // namespace packages
