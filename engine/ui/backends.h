#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/runtime/future.h"
#include "engine/ui/geometry.h"
#include "engine/ui/text_measurer.h"

namespace engine::ui {

// Pixels in RGBA order, not premultiplied.
struct DecodedImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba{};
  uint64_t id = 0;  // unique per image, for texture caches
  static std::shared_ptr<DecodedImage> create(int width, int height);
};

// The box, in points, that a picture is drawn in: a decode keeps no more pixels than the display shows there.
// A side of 0 does not bound it; `cover` says the picture fills the box and is cropped (so it must cover both
// sides), else it fits inside it.
struct DecodeSize {
  float width = 0;
  float height = 0;
  bool cover = false;
  bool operator==(const DecodeSize&) const = default;
};

// Turns picture files (PNG, JPEG) into pixels. Called on worker threads.
class ImageDecoder {
 public:
  virtual ~ImageDecoder() = default;
  // The whole picture, scaled down (never up, the shape kept) to the pixels it is drawn with in `size`.
  // Fails with "Cannot decode image PATH: REASON".
  virtual std::shared_ptr<const DecodedImage> decodeFile(const std::string& path, DecodeSize size) const = 0;
};

// Fetches the pictures of network images (and may keep them); completes on the UI thread.
class NetworkImageLoader {
 public:
  virtual ~NetworkImageLoader() = default;
  // The picture at `url`, decoded for `size` (ImageDecoder::decodeFile).
  virtual Future<std::shared_ptr<const DecodedImage>> load(std::string url, DecodeSize size) = 0;
};

// Draws pen strokes into a picture and writes pictures as PNG files. Called on worker threads.
class PictureEncoder {
 public:
  virtual ~PictureEncoder() = default;
  // Antialiased round-capped strokes on a transparent picture of width x height.
  virtual std::shared_ptr<const DecodedImage> drawStrokes(const std::vector<std::vector<Offset>>& strokes, int width,
                                                          int height, Color color, float strokeWidth) const = 0;
  // Fails with "PNG encoding failed: REASON".
  virtual std::vector<uint8_t> encodePng(const DecodedImage& image) const = 0;
};

// The desktop's clipboard, for text.
class Clipboard {
 public:
  virtual ~Clipboard() = default;
  virtual std::string text() const = 0;
  virtual void setText(const std::string& text) = 0;
};

// A clipboard of the process's own: what a view tree without a window system copies and pastes.
class MemoryClipboard : public Clipboard {
 public:
  std::string text() const override { return text_; }
  void setText(const std::string& text) override { text_ = text; }

 private:
  std::string text_{};
};

class AssetBundle;

// What the view toolkit asks of the platform; the renderer gives the first, second and fourth, the App the network
// loader, the run's owner the asset bundle (the shell's, or a test's). A missing one makes the views that need it
// fail with a clear error.
struct Backends {
  std::shared_ptr<TextMeasurer> text{};
  std::shared_ptr<const ImageDecoder> images{};
  std::shared_ptr<NetworkImageLoader> network{};
  std::shared_ptr<const PictureEncoder> pictures{};
  std::shared_ptr<const AssetBundle> assets{};
  // The window system's clipboard (the renderer's); without one the tree keeps a clipboard of its own.
  std::shared_ptr<Clipboard> clipboard{};
};

}  // namespace engine::ui
