#pragma once
#include <map>
#include <memory>
#include <string>

#include "engine/runtime/future.h"
#include "engine/runtime/settings.h"
#include "engine/ui/backends.h"
#include "packages/http/http_client.h"

namespace packages {

// Network images: fetched once over HTTP(S), kept on disk in a folder of their own and in memory. The view
// toolkit's network images load through it once the App hands it to the view tree.
class NetworkImageCache : public engine::ui::NetworkImageLoader {
 public:
  // Files go to `directory` (made when first needed); pictures are decoded by `decoder` on worker threads.
  // The run's transport names the trust: its CA file, when it has one, is trusted beside the system's
  // certificates. The images are fetched by a transfer of their own on a worker thread (they may
  // come over plain HTTP and follow redirects, which the REST client's transfers refuse).
  NetworkImageCache(std::string directory, std::shared_ptr<const engine::ui::ImageDecoder> decoder,
                    std::shared_ptr<const http::Transport> transport);

  // The folder of the run's data directory that holds the images, beside the plugins' files:
  // <data dir>/image_cache. Fails with "No data directory: set VINTREL_DATA_DIR" when the settings
  // name no data directory.
  static std::string directoryFor(const engine::Settings& settings);

  // A failed load is tried again by the next call; one that succeeded is answered from memory. A picture is
  // fetched once for every size it is decoded for. A download reads at most the transport's body limit
  // (VINTREL_MAX_BODY_BYTES) and is ended by its transfer limits when it stalls; a longer one fails with "Image
  // download failed (...)".
  engine::Future<std::shared_ptr<const engine::ui::DecodedImage>> load(std::string url,
                                                                       engine::ui::DecodeSize size) override;
  // Forgets the images held in memory (the disk copies stay).
  void clearMemory() {
    memory_.clear();
    files_.clear();
  }
  const std::string& directory() const { return directory_; }

 private:
  // The file of the picture at `url`, downloaded by the first call.
  engine::Future<std::string> file(const std::string& url);

  std::string directory_;
  std::shared_ptr<const http::Transport> transport_;
  std::shared_ptr<const engine::ui::ImageDecoder> decoder_;
  std::map<std::string, engine::Future<std::string>> files_{};
  std::map<std::string, engine::Future<std::shared_ptr<const engine::ui::DecodedImage>>> memory_{};
};

}  // namespace packages
