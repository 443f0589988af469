#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/runtime/future.h"
#include "engine/ui/element.h"

namespace engine::ui {

// Pixels in RGBA order, not premultiplied.
struct DecodedImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba{};
  uint64_t id = 0;  // unique per image, for texture caches
  static std::shared_ptr<DecodedImage> create(int width, int height);
};

enum class BoxFit { fill, contain, cover, fitWidth, fitHeight };
enum class ImageSource { asset, file, network };

// Decodes a PNG/JPEG file (on a worker thread).
Future<std::shared_ptr<const DecodedImage>> decodeImageFile(std::string path);

// The app's bundled files.
class AssetBundle {
 public:
  // VINTREL_ASSET_DIR, else the source tree's app/assets, else ./assets.
  static std::string root();
  static void setRoot(std::string dir);
  // The file of an asset key; keys that leave the asset folder are refused.
  static std::string pathOf(const std::string& key);
  static Future<std::string> loadString(std::string key);
};

// Network images: fetched once, kept on disk under the data directory and in memory.
class NetworkImageCache {
 public:
  // VINTREL_DATA_DIR/image_cache, else a folder in the temporary directory.
  static std::string directory();
  static Future<std::shared_ptr<const DecodedImage>> load(std::string url);
  // Forgets the images held in memory (the disk copies stay).
  static void clearMemory();
};

// A picture from the assets, a file or the network, sized by width/height and fitted.
class Image : public StatefulView {
 public:
  struct Props {
    ImageSource source = ImageSource::asset;
    std::string location{};
    std::optional<float> width{};
    std::optional<float> height{};
    BoxFit fit = BoxFit::contain;
  };
  explicit Image(Props p) : props(std::move(p)) {}
  Props props{};
  std::unique_ptr<State> createState() const override;
  std::string describe(const Element&) const override { return props.location; }

  static ViewPtr asset(std::string key, std::optional<float> width = {}, std::optional<float> height = {},
                       BoxFit fit = BoxFit::contain);
  static ViewPtr file(std::string path, std::optional<float> width = {}, std::optional<float> height = {},
                      BoxFit fit = BoxFit::contain);
  static ViewPtr network(std::string url, std::optional<float> width = {}, std::optional<float> height = {},
                         BoxFit fit = BoxFit::contain);
};

class ImageState : public StateOf<Image> {
 public:
  void initState() override;
  void didUpdateWidget(const View& old) override;
  void dispose() override { *token_ = false; }
  ViewPtr build(BuildContext& context) override;
  const std::shared_ptr<const DecodedImage>& image() const { return image_; }
  const std::string& error() const { return error_; }

 private:
  void load();
  std::shared_ptr<const DecodedImage> image_{};
  std::string error_{};
  std::shared_ptr<bool> token_ = std::make_shared<bool>(true);
};

}  // namespace engine::ui
