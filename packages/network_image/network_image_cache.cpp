/*
 * Fetches images over HTTP(S) into a disk folder and decodes them, keeping futures in two maps.
 * files_ is keyed by URL and holds the download; memory_ is keyed by URL plus decode size and
 * holds the decoded picture. load answers from memory_, or else chains file() into
 * decodeWhenFetched. file answers from files_, or else starts a worker that downloads to a
 * randomly suffixed ".part" file and renames it to the SHA-256 of the URL. A future already failed
 * in either map is replaced on the next call, and a file already on disk is reused without a
 * request.
 */
#include "packages/network_image/network_image_cache.h"

#include <curl/curl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

#include "engine/runtime/worker.h"
#include "engine/ui/image.h"

namespace fs = std::filesystem;

namespace packages {

using engine::Future;
using engine::ui::DecodedImage;

namespace {
// Each of the 32 digest bytes becomes two hex digits. Every URL thus maps to a 64-character file
// name, whatever characters it holds.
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
  // Runs as libcurl's SSL context callback and adds every PEM certificate in the file to the
  // connection's store. An unopenable file, or one holding no certificate, fails with
  // CURLE_SSL_CACERT_BADFILE.
  auto* path = static_cast<const char*>(file);
  FILE* f = std::fopen(path, "r");
  if (!f) return CURLE_SSL_CACERT_BADFILE;
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslctx));
  bool any = false;
  while (X509* cert = PEM_read_X509(f, nullptr, nullptr, nullptr)) {
    X509_STORE_add_cert(store, cert);
    // The store keeps its own reference to the certificate, so the copy read here is freed.
    X509_free(cert);
    any = true;
  }
  std::fclose(f);
  return any ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
}

// The file a download writes, and how much of it may come: a body that runs past that ends the transfer.
struct Download {
  std::ofstream out;
  size_t written = 0;
  size_t maxBytes = 0;
};

size_t writeToFile(char* data, size_t size, size_t n, void* to) {
  auto* download = static_cast<Download*>(to);
  const size_t bytes = size * n;
  // Compares against the room left, which cannot overflow because written never passes maxBytes.
  // Example: with maxBytes 1000 and written 900, a 200-byte chunk exceeds the 100 left, so 0 is
  // returned and libcurl stops with a write error.
  if (bytes > download->maxBytes - download->written) return 0;
  download->out.write(data, std::streamsize(bytes));
  download->written += bytes;
  // A failed file write also returns 0 and ends the transfer.
  return download->out.good() ? bytes : 0;
}

void downloadBlocking(const std::string& url, const fs::path& target, const std::string& extraCa, size_t maxBytes,
                      const http::TransferLimits& limits) {
  fs::create_directories(target.parent_path());
  fs::path partial = target;
  // The random suffix keeps two downloads of one URL from writing the same partial file. Only a
  // finished download gets the final name.
  partial += ".part" + std::to_string(std::random_device()());
  CURL* curl = curl_easy_init();
  if (!curl) throw std::runtime_error("curl unavailable");
  long status = 0;
  CURLcode rc{};
  {
    // The stream lives in this block so the file is closed before it is renamed or removed below.
    Download download{std::ofstream(partial, std::ios::binary), 0, maxBytes};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // Only http and https are allowed, for the first request and for every redirect.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    // A large photo takes as long as the link needs; only a transfer that stalls is ended.
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connectTimeout.count()));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, limits.lowSpeedBytesPerSecond);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.lowSpeedPeriod.count()));
    // This stops a transfer early when the server announces a larger size. writeToFile enforces
    // the same cap on bodies of undeclared length.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxBytes));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // Keeps libcurl from using signals for its time-outs, which matters on a worker thread.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    if (!extraCa.empty()) {
      curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, addExtraCa);
      curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, extraCa.c_str());
    }
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeToFile);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &download);
    rc = curl_easy_perform(curl);
    // The status stays 0 when no response arrived.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  }
  curl_easy_cleanup(curl);
  std::error_code ec{};
  // Any status but 200 counts as a failure, including one a redirect ends on. The partial file is
  // removed, and the message names both libcurl's code and the HTTP status.
  if (rc != CURLE_OK || status != 200) {
    fs::remove(partial, ec);
    throw std::runtime_error("Image download failed (" + std::string(curl_easy_strerror(rc)) + ", HTTP " +
                             std::to_string(status) + ")");
  }
  // The target appears only once the whole body is on disk, so the exists() check never takes a
  // half-written picture.
  fs::rename(partial, target);
}

}  // namespace

NetworkImageCache::NetworkImageCache(std::string directory, std::shared_ptr<const engine::ui::ImageDecoder> decoder,
                                     std::shared_ptr<const http::Transport> transport)
    : directory_(std::move(directory)), transport_(std::move(transport)), decoder_(std::move(decoder)) {
  // The transport is required here. A missing decoder is only reported by load.
  if (!transport_) throw std::invalid_argument("NetworkImageCache needs the run's transport");
}

std::string NetworkImageCache::directoryFor(const engine::Settings& settings) {
  // With no data directory set, this throws.
  if (settings.dataDir.empty()) throw std::runtime_error("No data directory: set VINTREL_DATA_DIR");
  return (settings.dataDir / "image_cache").string();
}

namespace {
Future<std::shared_ptr<const DecodedImage>> decodeWhenFetched(Future<std::string> file,
                                                              std::shared_ptr<const engine::ui::ImageDecoder> decoder,
                                                              engine::ui::DecodeSize size) {
  std::string path = co_await file;
  auto decoding = engine::ui::decodeImageFile(decoder, path, size);
  auto image = co_await decoding;
  co_return image;
}
}  // namespace

Future<std::string> NetworkImageCache::file(const std::string& url) {
  auto it = files_.find(url);
  // A held future is shared whether it is pending or done. Only one already known to have failed
  // is replaced, so a failed download is tried again.
  if (it != files_.end() && !it->second.hasError()) return it->second;
  fs::path target = fs::path(directory_) / sha256Hex(url);
  auto f = engine::runInWorker(
      [url, target, ca = transport_->caFile(), maxBytes = transport_->maxBodyBytes(), limits = transport_->limits()] {
        // A file left by an earlier run is used without a network request.
        if (!fs::exists(target)) downloadBlocking(url, target, ca, maxBytes, limits);
        return target.string();
      });
  files_[url] = f;
  return f;
}

Future<std::shared_ptr<const DecodedImage>> NetworkImageCache::load(std::string url, engine::ui::DecodeSize size) {
  const std::string key =
      url + " " + std::to_string(size.width) + "x" + std::to_string(size.height) + (size.cover ? " cover" : "");
  auto it = memory_.find(key);
  if (it != memory_.end() && !it->second.hasError()) return it->second;
  // A missing decoder gives a failed future rather than an exception.
  if (!decoder_) return Future<std::shared_ptr<const DecodedImage>>::error(std::logic_error("No image decoder"));
  auto f = decodeWhenFetched(file(url), decoder_, size);
  memory_[key] = f;
  return f;
}

}  // namespace packages
