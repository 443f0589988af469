#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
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

// Decodes a PNG/JPEG file on a worker thread, for the box it is drawn in (ImageDecoder::decodeFile).
Future<std::shared_ptr<const DecodedImage>> decodeImageFile(std::shared_ptr<const ImageDecoder> decoder,
                                                            std::string path, DecodeSize size = {});

// The app's bundled files, read by their key: the path below the bundle's root folder. One per run,
// made by its owner (the shell: the VINTREL_ASSET_DIR setting, else the bundle's assets folder; a
// test: the folder it names) and shared by the fonts, the asset images of its view tree
// (Backends::assets) and the App's build manifest. Safe to use from any thread.
class AssetBundle {
 public:
  explicit AssetBundle(std::string root);
  AssetBundle(const AssetBundle&) = delete;
  AssetBundle& operator=(const AssetBundle&) = delete;

  std::string root() const;
  // Later lookups read from `dir` (a test that takes the assets away).
  void setRoot(std::string dir);
  // The file of an asset key; keys that leave the asset folder fail with "Bad asset key: KEY".
  std::string pathOf(const std::string& key) const;
  // Read on a worker thread; fails with "Unable to load asset: KEY" when there is no such asset.
  Future<std::string> loadString(std::string key) const;
  // The same on a bundle that may be missing: without one, fails with "No asset bundle".
  static Future<std::string> load(const std::shared_ptr<const AssetBundle>& bundle, std::string key);
  // The bundle of the view tree that `context` is in (Backends::assets); null when it has none.
  static std::shared_ptr<const AssetBundle> of(BuildContext& context);

 private:
  mutable std::mutex mutex_;
  std::string root_;
};

// A picture from the assets, a file or the network, sized by width/height and fitted. It is decoded off the UI
// thread for the size it is drawn at; one that cannot be loaded or decoded shows kFailedText in its place.
class Image : public StatefulView {
 public:
  struct Props {
    ImageSource source = ImageSource::asset;
    std::string location{};
    std::optional<float> width{};
    std::optional<float> height{};
    BoxFit fit = BoxFit::contain;
  };
  static constexpr const char* kFailedText = "This image cannot be shown";
  explicit Image(Props p) : props(std::move(p)) {}
  Props props{};
  // The box the picture is decoded for.
  DecodeSize decodeSize() const;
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
