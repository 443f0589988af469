#include "engine/ui/image.h"

#include <SDL_image.h>
#include <curl/curl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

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
#include "engine/ui/paint.h"

namespace fs = std::filesystem;

namespace engine::ui {

namespace {
std::atomic<uint64_t> nextImageId{1};
std::string& assetRootOverride() {
  static std::string root{};
  return root;
}

std::shared_ptr<const DecodedImage> decodeBlocking(const std::string& path) {
  SDL_Surface* raw = IMG_Load(path.c_str());
  if (!raw) throw std::runtime_error("Cannot decode image " + path + ": " + IMG_GetError());
  SDL_Surface* rgba = SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_ABGR8888, 0);
  SDL_FreeSurface(raw);
  if (!rgba) throw std::runtime_error("Cannot convert image " + path);
  auto img = DecodedImage::create(rgba->w, rgba->h);
  for (int y = 0; y < rgba->h; ++y)
    std::memcpy(img->rgba.data() + size_t(y) * size_t(rgba->w) * 4,
                static_cast<uint8_t*>(rgba->pixels) + size_t(y) * size_t(rgba->pitch), size_t(rgba->w) * 4);
  SDL_FreeSurface(rgba);
  return img;
}

std::string sha256Hex(const std::string& s) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(s.data(), s.size(), md, &len, EVP_sha256(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string out{};
  for (unsigned i = 0; i < len; ++i) {
    out += hex[md[i] >> 4];
    out += hex[md[i] & 15];
  }
  return out;
}

// Trusts the extra certificate authority file (the development server's) besides the system's.
CURLcode addExtraCa(CURL*, void* sslctx, void* file) {
  auto* path = static_cast<const char*>(file);
  FILE* f = std::fopen(path, "r");
  if (!f) return CURLE_SSL_CACERT_BADFILE;
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslctx));
  bool any = false;
  while (X509* cert = PEM_read_X509(f, nullptr, nullptr, nullptr)) {
    X509_STORE_add_cert(store, cert);
    X509_free(cert);
    any = true;
  }
  std::fclose(f);
  return any ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
}

size_t writeToFile(char* data, size_t size, size_t n, void* out) {
  auto* file = static_cast<std::ofstream*>(out);
  file->write(data, std::streamsize(size * n));
  return file->good() ? size * n : 0;
}

void downloadBlocking(const std::string& url, const fs::path& target) {
  fs::create_directories(target.parent_path());
  fs::path partial = target;
  partial += ".part" + std::to_string(std::random_device()());
  CURL* curl = curl_easy_init();
  if (!curl) throw std::runtime_error("curl unavailable");
  std::string extraCa{};
  if (const char* ca = std::getenv("VINTREL_CA_FILE"); ca && *ca) extraCa = ca;
  long status = 0;
  CURLcode rc{};
  {
    std::ofstream out(partial, std::ios::binary);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 15L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(50) * 1024 * 1024);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    if (!extraCa.empty()) {
      curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, addExtraCa);
      curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, extraCa.c_str());
    }
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeToFile);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &out);
    rc = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  }
  curl_easy_cleanup(curl);
  std::error_code ec{};
  if (rc != CURLE_OK || status != 200) {
    fs::remove(partial, ec);
    throw std::runtime_error("Image download failed (" + std::string(curl_easy_strerror(rc)) + ", HTTP " +
                             std::to_string(status) + ")");
  }
  fs::rename(partial, target);
}

std::map<std::string, Future<std::shared_ptr<const DecodedImage>>>& memoryCache() {
  static std::map<std::string, Future<std::shared_ptr<const DecodedImage>>> cache{};
  return cache;
}
}  // namespace

std::shared_ptr<DecodedImage> DecodedImage::create(int width, int height) {
  auto img = std::make_shared<DecodedImage>();
  img->width = width;
  img->height = height;
  img->rgba.assign(size_t(width) * size_t(height) * 4, 0);
  img->id = nextImageId++;
  return img;
}

Future<std::shared_ptr<const DecodedImage>> decodeImageFile(std::string path) {
  return runInWorker([path] { return decodeBlocking(path); });
}

std::string AssetBundle::root() {
  if (!assetRootOverride().empty()) return assetRootOverride();
  if (const char* dir = std::getenv("VINTREL_ASSET_DIR"); dir && *dir) return dir;
  if (const char* src = std::getenv("VINTREL_SOURCE_DIR"); src && *src) return std::string(src) + "/app/assets";
  return "assets";
}

void AssetBundle::setRoot(std::string dir) { assetRootOverride() = std::move(dir); }

std::string AssetBundle::pathOf(const std::string& key) {
  fs::path rel(key);
  if (key.empty() || rel.is_absolute()) throw std::invalid_argument("Bad asset key: " + key);
  for (auto& part : rel)
    if (part == "..") throw std::invalid_argument("Bad asset key: " + key);
  return (fs::path(root()) / rel).string();
}

Future<std::string> AssetBundle::loadString(std::string key) {
  std::string path{};
  try {
    path = pathOf(key);
  } catch (...) {
    return Future<std::string>::error(std::current_exception());
  }
  return runInWorker([path, key] {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("Unable to load asset: " + key);
    std::stringstream ss{};
    ss << in.rdbuf();
    return ss.str();
  });
}

std::string NetworkImageCache::directory() {
  if (const char* dir = std::getenv("VINTREL_DATA_DIR"); dir && *dir) return std::string(dir) + "/image_cache";
  return (fs::temp_directory_path() / "vintrel_image_cache").string();
}

Future<std::shared_ptr<const DecodedImage>> NetworkImageCache::load(std::string url) {
  auto& cache = memoryCache();
  auto it = cache.find(url);
  if (it != cache.end() && !it->second.hasError()) return it->second;
  fs::path file = fs::path(directory()) / sha256Hex(url);
  auto f = runInWorker([url, file] {
    if (!fs::exists(file)) downloadBlocking(url, file);
    return decodeBlocking(file.string());
  });
  cache[url] = f;
  return f;
}

void NetworkImageCache::clearMemory() { memoryCache().clear(); }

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

void ImageState::initState() { load(); }

void ImageState::didUpdateWidget(const View& old) {
  auto& o = static_cast<const Image&>(old).props;
  if (o.source != widget().props.source || o.location != widget().props.location) {
    *token_ = false;
    token_ = std::make_shared<bool>(true);
    image_.reset();
    error_.clear();
    load();
  }
}

void ImageState::load() {
  const auto& p = widget().props;
  Future<std::shared_ptr<const DecodedImage>> f{};
  try {
    switch (p.source) {
      case ImageSource::asset:
        f = decodeImageFile(AssetBundle::pathOf(p.location));
        break;
      case ImageSource::file:
        f = decodeImageFile(p.location);
        break;
      case ImageSource::network:
        f = NetworkImageCache::load(p.location);
        break;
    }
  } catch (const std::exception& e) {
    error_ = e.what();
    return;
  }
  std::weak_ptr<bool> token = token_;
  f.onComplete([this, token](const Future<std::shared_ptr<const DecodedImage>>& done) {
    auto alive = token.lock();
    if (!alive || !*alive) return;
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
    if (!props.image || props.image->width == 0 || props.image->height == 0) return;
    Rect box = Rect::fromOffsetSize(origin, self.size);
    float iw = float(props.image->width), ih = float(props.image->height);
    float boxAspect = box.width / std::max(1.f, box.height), imgAspect = iw / ih;
    Rect uv{0, 0, 1, 1};
    Rect dst = box;
    switch (props.fit) {
      case BoxFit::fill:
        break;
      case BoxFit::cover:
        // Cropped to fill: the middle of the picture, cut to the box's shape.
        if (imgAspect > boxAspect) {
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
        bool byWidth = props.fit == BoxFit::fitWidth || (props.fit == BoxFit::contain && imgAspect > boxAspect);
        Size s = byWidth ? Size{box.width, box.width / imgAspect} : Size{box.height * imgAspect, box.height};
        dst = Rect::fromOffsetSize(
            box.topLeft() + Alignment::center().place(box.width > 0 ? Size{box.width, box.height} : s, s), s);
        break;
      }
    }
    ctx.pushClip(box);
    ctx.image(dst, props.image, uv);
    ctx.popClip();
  }
};
}  // namespace

ViewPtr ImageState::build(BuildContext&) {
  const auto& p = widget().props;
  return make<ImageBox>({image_, p.width, p.height, p.fit});
}

}  // namespace engine::ui
