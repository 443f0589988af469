#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/runtime/future.h"
#include "engine/runtime/lifetime.h"
#include "engine/ui/backends.h"
#include "engine/ui/element.h"

namespace engine::ui {

enum class BoxFit { fill, contain, cover, fitWidth, fitHeight };
enum class ImageSource { asset, file, network };

// Decodes a PNG/JPEG file on a worker thread.
Future<std::shared_ptr<const DecodedImage>> decodeImageFile(std::shared_ptr<const ImageDecoder> decoder,
                                                            std::string path);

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
  void dispose() override { lifetime_.end(); }
  ViewPtr build(BuildContext& context) override;
  const std::shared_ptr<const DecodedImage>& image() const { return image_; }
  const std::string& error() const { return error_; }

 private:
  void load();
  std::shared_ptr<const DecodedImage> image_{};
  std::string error_{};
  Lifetime lifetime_;
};

}  // namespace engine::ui
