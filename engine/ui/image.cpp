/*
 * Loads pictures for Image views and reads bundled asset files, doing file I/O and decoding on
 * worker threads and returning Futures. ImageState::load picks the asset bundle, the image decoder
 * or the network loader from the tree's Backends by source, and asks for a picture decoded for
 * Image::decodeSize. Its completion stores the picture or error text through setState, guarded by
 * a lifetime token. build shows an ImageBox, which sizes itself from the given width/height or the
 * picture's aspect and paints it fitted and clipped, or a grey box with Image::kFailedText on
 * error.
 */
#include "engine/ui/image.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <stdexcept>

#include "engine/runtime/worker.h"
#include "engine/ui/basic_views.h"
#include "engine/ui/paint.h"
#include "engine/ui/view_root.h"

namespace fs = std::filesystem;

namespace engine::ui {

namespace {
// Shared across threads; each created image gets its own id, counting from 1.
std::atomic<uint64_t> nextImageId{1};

}  // namespace

std::shared_ptr<DecodedImage> DecodedImage::create(int width, int height) {
  auto img = std::make_shared<DecodedImage>();
  img->width = width;
  img->height = height;
  // Four bytes per pixel, all zero, e.g. 1000x1000 gives 4,000,000 bytes; the size_t casts keep
  // the product out of int arithmetic.
  img->rgba.assign(size_t(width) * size_t(height) * 4, 0);
  img->id = nextImageId++;
  return img;
}

Future<std::shared_ptr<const DecodedImage>> decodeImageFile(std::shared_ptr<const ImageDecoder> decoder,
                                                            std::string path, DecodeSize size) {
  // Without a decoder the future fails at once and no worker task is started.
  if (!decoder) return Future<std::shared_ptr<const DecodedImage>>::error(std::logic_error("No image decoder"));
  return runInWorker(
      [decoder = std::move(decoder), path = std::move(path), size] { return decoder->decodeFile(path, size); });
}

AssetBundle::AssetBundle(std::string root) : root_(std::move(root)) {}

std::string AssetBundle::root() const {
  // Locked because setRoot may run on another thread.
  std::lock_guard lock(mutex_);
  return root_;
}

void AssetBundle::setRoot(std::string dir) {
  std::lock_guard lock(mutex_);
  root_ = std::move(dir);
}

std::string AssetBundle::pathOf(const std::string& key) const {
  fs::path rel(key);
  // Rejects empty and absolute keys and any key with a ".." part, so the path stays under the
  // root, e.g. "img/../x.png" fails. The failure is thrown; loadString turns it into a failed
  // future.
  if (key.empty() || rel.is_absolute()) throw std::invalid_argument("Bad asset key: " + key);
  for (auto& part : rel)
    if (part == "..") throw std::invalid_argument("Bad asset key: " + key);
  // root() takes the lock and is read once per call, so a setRoot affects only later lookups.
  return (fs::path(root()) / rel).string();
}

Future<std::string> AssetBundle::load(const std::shared_ptr<const AssetBundle>& bundle, std::string key) {
  if (!bundle) return Future<std::string>::error(std::logic_error("No asset bundle"));
  return bundle->loadString(std::move(key));
}

std::shared_ptr<const AssetBundle> AssetBundle::of(BuildContext& context) {
  // Reached through the view root of the context's element, from its Backends.
  return detail::elementOf(context).root()->backends().assets;
}

Future<std::string> AssetBundle::loadString(std::string key) const {
  std::string path{};
  try {
    // A bad key must not escape as an exception from loadString; it becomes the returned future's
    // error.
    path = pathOf(key);
  } catch (...) {
    return Future<std::string>::error(std::current_exception());
  }
  // The path is copied and the key moved into the task; the whole file is read in binary mode on
  // the worker.
  return runInWorker([path, key = std::move(key)] {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("Unable to load asset: " + key);
    std::stringstream ss{};
    ss << in.rdbuf();
    return ss.str();
  });
}

// The factories only fill Props; loading starts when the state is created and initState runs.
ViewPtr Image::asset(std::string key, std::optional<float> w, std::optional<float> h, BoxFit fit) {
  return make<Image>({ImageSource::asset, std::move(key), w, h, fit});
}
ViewPtr Image::file(std::string path, std::optional<float> w, std::optional<float> h, BoxFit fit) {
  return make<Image>({ImageSource::file, std::move(path), w, h, fit});
}
ViewPtr Image::network(std::string url, std::optional<float> w, std::optional<float> h, BoxFit fit) {
  return make<Image>({ImageSource::network, std::move(url), w, h, fit});
}

std::unique_ptr<State> Image::createState() const { return std::make_unique<ImageState>(); }

DecodeSize Image::decodeSize() const {
  // A box without a width or a height (or a fit that lets the picture run past one) bounds only the other side.
  DecodeSize size{props.width.value_or(0), props.height.value_or(0), false};
  // An unset width or height stays 0. For example, width 200 and height 100 with fitWidth decode
  // for {200, 0}, while cover and fill set the cover flag.
  switch (props.fit) {
    case BoxFit::fill:
    case BoxFit::cover:
      size.cover = true;
      break;
    case BoxFit::contain:
      break;
    case BoxFit::fitWidth:
      size.height = 0;
      break;
    case BoxFit::fitHeight:
      size.width = 0;
      break;
  }
  return size;
}

void ImageState::initState() { load(); }

// Reloads only when the source, location or decode size changes. Renewing the lifetime before
// load() gives the new request a fresh token, which the earlier request's callback checks before
// touching state. Clearing image_ and error_ makes build show an empty box until the new result
// arrives.
void ImageState::didUpdateWidget(const View& old) {
  auto& o = static_cast<const Image&>(old).props;
  if (o.source != widget().props.source || o.location != widget().props.location ||
      static_cast<const Image&>(old).decodeSize() != widget().decodeSize()) {
    lifetime_.renew();
    image_.reset();
    error_.clear();
    load();
  }
}

// A missing backend or a bad asset key throws inside the switch. The catch stores the message in
// error_ and starts no future, so build shows the failure box.
void ImageState::load() {
  const auto& p = widget().props;
  const Backends& backends = detail::elementOf(context()).root()->backends();
  Future<std::shared_ptr<const DecodedImage>> f{};
  try {
    switch (p.source) {
      case ImageSource::asset:
        if (!backends.assets) throw std::logic_error("No asset bundle");
        f = decodeImageFile(backends.images, backends.assets->pathOf(p.location), widget().decodeSize());
        break;
      case ImageSource::file:
        f = decodeImageFile(backends.images, p.location, widget().decodeSize());
        break;
      case ImageSource::network:
        if (!backends.network) throw std::logic_error("No network image loader");
        f = backends.network->load(p.location, widget().decodeSize());
        break;
    }
  } catch (const std::exception& e) {
    error_ = e.what();
    return;
  }
  // The callback captures a raw this, so the token check must come first; the result goes in
  // through setState so the view rebuilds.
  f.onComplete([this, token = lifetime_.token()](const Future<std::shared_ptr<const DecodedImage>>& done) {
    if (!token) return;
    setState([&] {
      if (done.hasError())
        error_ = done.errorText();
      else
        image_ = done.get();
    });
  });
}

namespace {
class ImageBox : public RenderView {
 public:
  struct Props {
    std::shared_ptr<const DecodedImage> image{};
    std::optional<float> width, height;
    BoxFit fit{};
  };
  explicit ImageBox(Props p) : props(std::move(p)) {}
  Props props{};
  // For example, width 200 alone with a 400x300 picture gives height 150. With neither width nor
  // height, the natural size is scaled down to maxWidth keeping the aspect: 800x600 in a 400-wide
  // max gives 400x300. Without a picture, the unknown side is 0, and the iw/ih checks avoid
  // dividing by zero.
  Size performLayout(Element&, const BoxConstraints& c) const override {
    float iw = props.image ? float(props.image->width) : 0, ih = props.image ? float(props.image->height) : 0;
    if (props.width && props.height) return c.constrain({*props.width, *props.height});
    if (props.width) return c.constrain({*props.width, iw > 0 ? *props.width * ih / iw : 0});
    if (props.height) return c.constrain({ih > 0 ? *props.height * iw / ih : 0, *props.height});
    Size s{iw, ih};
    if (s.width > c.maxWidth && iw > 0) s = {c.maxWidth, c.maxWidth * ih / iw};
    return c.constrain(s);
  }
  void paint(PaintContext& ctx, Element& self, Offset origin) const override {
    // Nothing to draw without a picture or with an empty one; this also keeps imgAspect finite
    // below.
    if (!props.image || props.image->width == 0 || props.image->height == 0) return;
    Rect box = Rect::fromOffsetSize(origin, self.size);
    float iw = float(props.image->width), ih = float(props.image->height);
    // The box height is floored at 1 for the aspect, so a zero-height box does not divide by zero.
    float boxAspect = box.width / std::max(1.f, box.height), imgAspect = iw / ih;
    Rect uv{0, 0, 1, 1};
    Rect dst = box;
    switch (props.fit) {
      case BoxFit::fill:
        break;
      case BoxFit::cover:
        // Cropped to fill: the middle of the picture, cut to the box's shape.
        if (imgAspect > boxAspect) {
          // For example, a 400x100 picture (aspect 4) in a 200x100 box (aspect 2) gives w = 0.5
          // and uv {0.25, 0, 0.5, 1}: the middle half of the picture's width.
          float w = boxAspect / imgAspect;
          uv = {(1 - w) / 2, 0, w, 1};
        } else {
          float h = imgAspect / boxAspect;
          uv = {0, (1 - h) / 2, 1, h};
        }
        break;
      case BoxFit::contain:
      case BoxFit::fitWidth:
      case BoxFit::fitHeight: {
        // contain scales by whichever side limits. For example, a picture of aspect 2 in a 100x100
        // box is scaled by width to 100x50, and centring puts it 25 down.
        bool byWidth = props.fit == BoxFit::fitWidth || (props.fit == BoxFit::contain && imgAspect > boxAspect);
        Size s = byWidth ? Size{box.width, box.width / imgAspect} : Size{box.height * imgAspect, box.height};
        dst = Rect::fromOffsetSize(
            box.topLeft() + Alignment::center().place(box.width > 0 ? Size{box.width, box.height} : s, s), s);
        break;
      }
    }
    // Clipped to the box because fitWidth and fitHeight can make dst larger than it.
    ctx.pushClip(box);
    ctx.image(dst, props.image, uv);
    ctx.popClip();
  }
};
}  // namespace

ViewPtr ImageState::build(BuildContext&) {
  const auto& p = widget().props;
  if (!error_.empty()) {
    // Said where the picture would be, in a box of its size.
    return make<Container>(
        {.width = p.width,
         .height = p.height,
         .padding = EdgeInsets::all(8),
         .color = Color(0xFFEEEEEE),
         .alignment = Alignment::center(),
         .child = text(Image::kFailedText, TextStyle{Color(0xFF616161), 12, {}, {}}, TextAlign::center)});
  }
  // Before the picture arrives image_ is null: the box still takes any given width and height, but
  // paints nothing.
  return make<ImageBox>({image_, p.width, p.height, p.fit});
}

}  // namespace engine::ui
