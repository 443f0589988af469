#include "packages/http/http_client.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "engine/runtime/worker.h"
#include "packages/http/charset.h"
#include "packages/http/transfer.h"

namespace packages::http {
namespace detail {
namespace {

void ensureGlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw std::runtime_error("libcurl could not start");
  });
}

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct MimeDeleter {
  void operator()(curl_mime* m) const { curl_mime_free(m); }
};

struct Collector {
  TransferResult result;
  std::size_t maxBody = kDefaultMaxBodyBytes;
  bool tooLong = false;
  const std::function<void(int, const Headers&)>* onHeaders = nullptr;
  bool headersDelivered = false;
};

std::string trimLine(std::string s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ' || s.back() == '\t')) s.pop_back();
  size_t start = 0;
  while (start < s.size() && (s[start] == ' ' || s[start] == '\t')) ++start;
  return s.substr(start);
}

size_t onHeaderLine(char* data, size_t size, size_t count, void* userdata) {
  auto* c = static_cast<Collector*>(userdata);
  const size_t n = size * count;
  std::string line = trimLine(std::string(data, n));
  if (line.rfind("HTTP/", 0) == 0) {
    // A new status line (after 100 Continue, say): what came before belonged to another answer.
    c->result.headers.clear();
    auto sp = line.find(' ');
    c->result.statusCode = sp == std::string::npos ? 0 : std::atoi(line.c_str() + sp + 1);
  } else if (line.empty()) {
    if (c->result.statusCode >= 200 && !c->headersDelivered) {
      c->headersDelivered = true;
      if (c->onHeaders && *c->onHeaders) (*c->onHeaders)(c->result.statusCode, c->result.headers);
    }
  } else if (auto colon = line.find(':'); colon != std::string::npos) {
    std::string name = line.substr(0, colon);
    for (auto& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    c->result.headers.emplace_back(std::move(name), trimLine(line.substr(colon + 1)));
  }
  return n;
}

size_t onBodyChunk(char* data, size_t size, size_t count, void* userdata) {
  auto* c = static_cast<Collector*>(userdata);
  const size_t n = size * count;
  if (n > c->maxBody - c->result.bodyBytes.size()) {
    // Returning less than was handed over makes libcurl stop reading at once.
    c->tooLong = true;
    return 0;
  }
  c->result.bodyBytes.append(data, n);
  return n;
}

// Adds the extra CA file to the store that already holds the system's certificates.
CURLcode addExtraCa(CURL*, void* sslctx, void* parm) {
  const auto* file = static_cast<const std::string*>(parm);
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslctx));
  if (X509_STORE_load_locations(store, file->c_str(), nullptr) != 1) return CURLE_SSL_CACERT_BADFILE;
  return CURLE_OK;
}

void check(CURLcode code, const char* what) {
  if (code != CURLE_OK) throw std::runtime_error(std::string(what) + ": " + curl_easy_strerror(code));
}

}  // namespace

std::string contentTypeOf(const Headers& headers) {
  for (const auto& [name, value] : headers)
    if (name == "content-type") return value;
  return "";
}

TransferResult perform(const TransferRequest& request, const std::function<void(int, const Headers&)>& onHeaders) {
  ensureGlobalInit();
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) throw std::runtime_error("libcurl could not create a transfer");
  CURL* h = easy.get();
  Collector collector;
  collector.onHeaders = &onHeaders;
  collector.maxBody = maxBodyBytes();
  char errorBuffer[CURL_ERROR_SIZE] = {0};

  check(curl_easy_setopt(h, CURLOPT_URL, request.url.c_str()), "url");
  check(curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https"), "protocols");
  check(curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L), "nosignal");
  check(curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer), "errorbuffer");
  // Certificates are always verified; nothing turns this off.
  check(curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L), "verifypeer");
  check(curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L), "verifyhost");
  std::string extraCa;
  if (const char* ca = std::getenv("VINTREL_CA_FILE"); ca && *ca) {
    extraCa = ca;
    check(curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, addExtraCa), "ssl ctx");
    check(curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, &extraCa), "ssl ctx data");
  }
  check(curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeaderLine), "header function");
  check(curl_easy_setopt(h, CURLOPT_HEADERDATA, &collector), "header data");
  check(curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBodyChunk), "write function");
  check(curl_easy_setopt(h, CURLOPT_WRITEDATA, &collector), "write data");
  // An announced length over the limit is refused before the body is read.
  check(curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(collector.maxBody)), "max size");

  curl_slist* raw = nullptr;
  auto append = [&raw](const std::string& line) {
    curl_slist* next = curl_slist_append(raw, line.c_str());
    if (!next) throw std::runtime_error("libcurl could not add a header");
    raw = next;
  };
  for (const auto& [name, value] : request.headers) append(name + ": " + value);
  // The body goes out at once instead of waiting for a "100 Continue".
  append("Expect:");
  std::unique_ptr<curl_mime, MimeDeleter> mime;
  if (request.method == "POST") {
    if (!request.files.empty() || !request.fields.empty()) {
      mime.reset(curl_mime_init(h));
      for (const auto& [name, value] : request.fields) {
        curl_mimepart* part = curl_mime_addpart(mime.get());
        check(curl_mime_name(part, name.c_str()), "part name");
        check(curl_mime_data(part, value.c_str(), value.size()), "part data");
      }
      for (const auto& file : request.files) {
        curl_mimepart* part = curl_mime_addpart(mime.get());
        check(curl_mime_name(part, file.field.c_str()), "part name");
        // libcurl reads the file while it sends; its length goes into the part's framing.
        check(curl_mime_filedata(part, file.path.c_str()), "part file");
        check(curl_mime_filename(part, file.filename.c_str()), "part file name");
        check(curl_mime_type(part, file.contentType.c_str()), "part type");
      }
      check(curl_easy_setopt(h, CURLOPT_MIMEPOST, mime.get()), "mime");
    } else {
      const std::string& body = request.body ? *request.body : std::string();
      append("content-type: " + request.contentType.value_or(kDefaultTextContentType));
      check(curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size())), "body size");
      check(curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS, body.c_str()), "body");
    }
  } else if (request.method != "GET") {
    throw std::invalid_argument("Unsupported method " + request.method);
  }
  std::unique_ptr<curl_slist, SlistDeleter> headerList(raw);
  check(curl_easy_setopt(h, CURLOPT_HTTPHEADER, headerList.get()), "headers");

  CURLcode rc = curl_easy_perform(h);
  if (rc != CURLE_OK) {
    std::string text = errorBuffer[0] ? std::string(errorBuffer) : std::string(curl_easy_strerror(rc));
    if (collector.tooLong || rc == CURLE_FILESIZE_EXCEEDED)
      text = "The response body is longer than " + std::to_string(collector.maxBody) + " bytes";
    throw std::runtime_error("ClientException: " + text + ", uri=" + request.url.substr(0, request.url.find('?')));
  }
  return std::move(collector.result);
}

}  // namespace detail

namespace {
std::size_t initialMaxBodyBytes() {
  if (const char* v = std::getenv("VINTREL_MAX_BODY_BYTES"); v && *v) {
    char* end = nullptr;
    const unsigned long long n = std::strtoull(v, &end, 10);
    if (end && *end == '\0' && n > 0) return static_cast<std::size_t>(n);
  }
  return kDefaultMaxBodyBytes;
}
std::atomic<std::size_t>& maxBodySetting() {
  static std::atomic<std::size_t> value{initialMaxBodyBytes()};
  return value;
}
}  // namespace

std::size_t maxBodyBytes() { return maxBodySetting().load(); }
void setMaxBodyBytes(std::size_t bytes) { maxBodySetting().store(bytes); }

std::optional<std::string> Response::header(const std::string& lowerCaseName) const {
  for (const auto& [name, value] : headers)
    if (name == lowerCaseName) return value;
  return std::nullopt;
}

std::string httpsUrl(const std::string& host, const std::string& path, const QueryParameters& query) {
  detail::ensureGlobalInit();
  std::string url = "https://" + host + path;
  bool first = true;
  for (const auto& [key, value] : query) {
    auto escape = [](const std::string& s) {
      char* e = curl_easy_escape(nullptr, s.c_str(), static_cast<int>(s.size()));
      if (!e) throw std::runtime_error("libcurl could not encode a query value");
      std::string out(e);
      curl_free(e);
      return out;
    };
    url += first ? "?" : "&";
    first = false;
    url += escape(key) + "=" + escape(value);
  }
  return url;
}

namespace {

Response toResponse(detail::TransferResult r) {
  Response out;
  out.statusCode = r.statusCode;
  out.headers = std::move(r.headers);
  out.bodyBytes = std::move(r.bodyBytes);
  out.body = decodeBody(out.bodyBytes, detail::contentTypeOf(out.headers));
  return out;
}

engine::Future<Response> decoded(engine::Future<detail::TransferResult> transfer) {
  co_return toResponse(co_await transfer);
}

engine::Future<Response> run(detail::TransferRequest request) {
  return decoded(engine::runInWorker([request = std::move(request)] { return detail::perform(request); }));
}

}  // namespace

engine::Future<Response> get(std::string url, Headers headers) {
  detail::TransferRequest r;
  r.method = "GET";
  r.url = std::move(url);
  r.headers = std::move(headers);
  return run(std::move(r));
}

engine::Future<Response> post(std::string url, Headers headers, std::string body,
                              std::optional<std::string> contentType) {
  detail::TransferRequest r;
  r.method = "POST";
  r.url = std::move(url);
  r.headers = std::move(headers);
  r.body = std::move(body);
  r.contentType = std::move(contentType);
  return run(std::move(r));
}

}  // namespace packages::http
