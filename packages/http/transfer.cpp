#include "packages/http/transfer.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <array>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace packages::http {
namespace detail {
namespace {

struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct MimeDeleter {
  void operator()(curl_mime* m) const { curl_mime_free(m); }
};
struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

std::string trimLine(std::string s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ' || s.back() == '\t')) s.pop_back();
  size_t start = 0;
  while (start < s.size() && (s[start] == ' ' || s[start] == '\t')) ++start;
  return s.substr(start);
}

constexpr const char* kCancelled = "the transfer was cancelled";

void check(CURLcode code, const char* what) {
  if (code != CURLE_OK) throw std::runtime_error(std::string(what) + ": " + curl_easy_strerror(code));
}

// The trust store of every TLS connection: the system's certificates plus the extra CA file, built
// once per process for each extra file (decoding the system bundle is the costly part) and shared
// by reference. Shared by the transfer threads.
class TrustStores {
 public:
  ~TrustStores() {
    for (auto& [file, store] : stores_) X509_STORE_free(store);
  }
  X509_STORE* forExtraFile(const std::string& extraCaFile) {
    std::lock_guard lock(mutex_);
    if (auto it = stores_.find(extraCaFile); it != stores_.end()) return it->second;
    X509_STORE* store = X509_STORE_new();
    if (!store) return nullptr;
    bool ok = X509_STORE_set_default_paths(store) == 1;
    if (ok && !extraCaFile.empty()) ok = X509_STORE_load_locations(store, extraCaFile.c_str(), nullptr) == 1;
    if (!ok) {
      X509_STORE_free(store);
      return nullptr;
    }
    stores_.emplace(extraCaFile, store);
    return store;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, X509_STORE*> stores_;
};

// What the transfer threads share: TLS sessions and name lookups (behind libcurl's lock
// callbacks) and the trust stores.
class SharedState {
 public:
  SharedState() {
    // libcurl's own start-up, once per process; every transport shares it.
    static const bool started = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (!started) throw std::runtime_error("libcurl could not start");
    share_ = curl_share_init();
    if (!share_) throw std::runtime_error("libcurl could not create its transfer set");
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, lock);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, unlock);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  }
  ~SharedState() { curl_share_cleanup(share_); }
  CURLSH* share() const { return share_; }
  TrustStores& stores() { return stores_; }

 private:
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<SharedState*>(self)->locks_[slot(data)].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<SharedState*>(self)->locks_[slot(data)].unlock();
  }
  static size_t slot(curl_lock_data data) {
    const auto i = static_cast<size_t>(data);
    return i < kSlots ? i : 0;
  }
  static constexpr size_t kSlots = CURL_LOCK_DATA_LAST;
  CURLSH* share_ = nullptr;
  TrustStores stores_;
  std::mutex locks_[kSlots];
};

// One transfer: the easy handle and everything its options point at.
struct Job {
  TransferRequest request;
  TransferCallbacks callbacks;
  std::unique_ptr<CURL, EasyDeleter> easy;
  std::unique_ptr<curl_slist, SlistDeleter> headerList;
  std::unique_ptr<curl_mime, MimeDeleter> mime;
  TransferResult result;
  bool headersDelivered = false;
  std::size_t maxBody = kDefaultMaxBodyBytes;
  bool tooLong = false;
  std::string extraCa;
  TrustStores* stores = nullptr;
  uint64_t generation = 0;  // the cancel generation it was started in
  char errorBuffer[CURL_ERROR_SIZE] = {0};

  // Each hands over once and lets go of every callback, so nothing the caller gave stays here.
  void fail(const std::string& text) {
    auto cb = std::move(callbacks.onError);
    callbacks = {};
    if (!cb) return;
    // Made before the hand-over, so no part of the error (the text its copies share) is let go here after it.
    auto error = std::make_exception_ptr(
        std::runtime_error("ClientException: " + text + ", uri=" + request.url.substr(0, request.url.find('?'))));
    cb(std::move(error));
  }
  void failWith(CURLcode rc) {
    if (tooLong || rc == CURLE_FILESIZE_EXCEEDED)
      return fail("The response body is longer than " + std::to_string(maxBody) + " bytes");
    fail(errorBuffer[0] ? std::string(errorBuffer) : std::string(curl_easy_strerror(rc)));
  }
  void done() {
    auto cb = std::move(callbacks.onDone);
    callbacks = {};
    if (cb) cb(std::move(result));
  }
};

size_t onHeaderLine(char* data, size_t size, size_t count, void* userdata) {
  auto* job = static_cast<Job*>(userdata);
  const size_t n = size * count;
  std::string line = trimLine(std::string(data, n));
  auto& result = job->result;
  if (line.rfind("HTTP/", 0) == 0) {
    // A new status line (after 100 Continue, say): what came before belonged to another answer.
    result.headers.clear();
    auto sp = line.find(' ');
    result.statusCode = sp == std::string::npos ? 0 : std::atoi(line.c_str() + sp + 1);
  } else if (line.empty()) {
    if (result.statusCode >= 200 && !job->headersDelivered) {
      job->headersDelivered = true;
      if (job->callbacks.onHeaders) job->callbacks.onHeaders(result.statusCode, result.headers);
    }
  } else if (auto colon = line.find(':'); colon != std::string::npos) {
    std::string name = line.substr(0, colon);
    for (auto& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    std::string value = trimLine(line.substr(colon + 1));
    // The body is received into room for all of it, rather than grown by doubling (which holds up
    // to twice a large body for a moment). A length over the limit is refused by libcurl anyway.
    if (name == "content-length") {
      char* end = nullptr;
      const unsigned long long announced = std::strtoull(value.c_str(), &end, 10);
      if (end != value.c_str() && *end == '\0' && announced <= job->maxBody)
        result.bodyBytes.reserve(static_cast<std::size_t>(announced));
    }
    result.headers.emplace_back(std::move(name), std::move(value));
  }
  return n;
}

size_t onBodyChunk(char* data, size_t size, size_t count, void* userdata) {
  auto* job = static_cast<Job*>(userdata);
  const size_t n = size * count;
  if (n > job->maxBody - job->result.bodyBytes.size()) {
    // Returning less than was handed over makes libcurl stop reading at once.
    job->tooLong = true;
    return 0;
  }
  job->result.bodyBytes.append(data, n);
  return n;
}

// Every new TLS connection gets the shared store instead of decoding the CA bundle again.
CURLcode useSharedStore(CURL*, void* sslctx, void* parm) {
  auto* job = static_cast<Job*>(parm);
  X509_STORE* store = job->stores->forExtraFile(job->extraCa);
  if (!store) return CURLE_SSL_CACERT_BADFILE;
  SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(sslctx), store);
  return CURLE_OK;
}

// One transfer thread driving one multi handle, which keeps its connections for reuse.
class Lane {
 public:
  explicit Lane(SharedState& shared) : shared_(shared) {
    multi_ = curl_multi_init();
    if (!multi_) throw std::runtime_error("libcurl could not create its transfer set");
  }
  Lane(const Lane&) = delete;
  Lane& operator=(const Lane&) = delete;

  void submit(std::unique_ptr<Job> job) {
    std::lock_guard lock(mutex_);
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    job->generation = cancelGeneration_;
    incoming_.push_back(std::move(job));
    ++load_;
    curl_multi_wakeup(multi_);
  }

  // Transfers queued or in flight on this lane.
  size_t load() {
    std::lock_guard lock(mutex_);
    return load_;
  }

  // Cancels what is in flight and closes every connection; with `wait`, returns once done.
  void cancelAll(bool wait) {
    std::unique_lock lock(mutex_);
    ++cancelGeneration_;
    resetWanted_ = true;
    const uint64_t target = resets_ + 1;
    if (!thread_.joinable()) return;
    curl_multi_wakeup(multi_);
    if (wait) resetDone_.wait_for(lock, std::chrono::seconds(5), [&] { return resets_ >= target; });
  }

  void setLimits(const TransferLimits& limits) {
    std::lock_guard lock(mutex_);
    limits_ = limits;
  }
  TransferLimits limits() {
    std::lock_guard lock(mutex_);
    return limits_;
  }

  ~Lane() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      ++cancelGeneration_;
      curl_multi_wakeup(multi_);
    }
    if (thread_.joinable()) thread_.join();
    curl_multi_cleanup(multi_);
  }

 private:
  void setUp(Job& job, const TransferLimits& limits) {
    job.easy.reset(curl_easy_init());
    if (!job.easy) throw std::runtime_error("libcurl could not create a transfer");
    CURL* h = job.easy.get();
    const TransferRequest& request = job.request;
    check(curl_easy_setopt(h, CURLOPT_PRIVATE, &job), "private");
    check(curl_easy_setopt(h, CURLOPT_SHARE, shared_.share()), "share");
    check(curl_easy_setopt(h, CURLOPT_URL, request.url.c_str()), "url");
    check(curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https"), "protocols");
    check(curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L), "nosignal");
    check(curl_easy_setopt(h, CURLOPT_ERRORBUFFER, job.errorBuffer), "errorbuffer");
    // A stalled peer (half-open connection, a server that stops reading or answering) ends the
    // transfer instead of holding it for ever.
    check(curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connectTimeout.count())),
          "connect timeout");
    check(curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, limits.lowSpeedBytesPerSecond), "low speed limit");
    check(curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.lowSpeedPeriod.count())),
          "low speed time");
    // Certificates are always verified; nothing turns this off.
    check(curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L), "verifypeer");
    check(curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L), "verifyhost");
    // libcurl loads no bundle of its own; the shared store comes in through the context callback.
    // The extra file is still named, so connections and sessions are only reused under the same trust.
    job.stores = &shared_.stores();
    check(curl_easy_setopt(h, CURLOPT_CAINFO,
                           job.extraCa.empty() ? static_cast<const char*>(nullptr) : job.extraCa.c_str()),
          "cainfo");
    check(curl_easy_setopt(h, CURLOPT_CAPATH, static_cast<const char*>(nullptr)), "capath");
    check(curl_easy_setopt(h, CURLOPT_CA_CACHE_TIMEOUT, 0L), "ca cache");
    check(curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, useSharedStore), "ssl ctx");
    check(curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, &job), "ssl ctx data");
    check(curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeaderLine), "header function");
    check(curl_easy_setopt(h, CURLOPT_HEADERDATA, &job), "header data");
    check(curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBodyChunk), "write function");
    check(curl_easy_setopt(h, CURLOPT_WRITEDATA, &job), "write data");
    // An announced length over the limit is refused before the body is read.
    check(curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(job.maxBody)), "max size");

    curl_slist* raw = nullptr;
    auto append = [&raw](const std::string& line) {
      curl_slist* next = curl_slist_append(raw, line.c_str());
      if (!next) throw std::runtime_error("libcurl could not add a header");
      raw = next;
    };
    try {
      for (const auto& [name, value] : request.headers) append(std::string(name).append(": ").append(value));
      // The body goes out at once instead of waiting for a "100 Continue".
      append("Expect:");
      if (request.method == "POST") {
        if (!request.files.empty() || !request.fields.empty()) {
          job.mime.reset(curl_mime_init(h));
          for (const auto& [name, value] : request.fields) {
            curl_mimepart* part = curl_mime_addpart(job.mime.get());
            check(curl_mime_name(part, name.c_str()), "part name");
            check(curl_mime_data(part, value.c_str(), value.size()), "part data");
          }
          for (const auto& file : request.files) {
            curl_mimepart* part = curl_mime_addpart(job.mime.get());
            check(curl_mime_name(part, file.field.c_str()), "part name");
            // libcurl reads the file while it sends; its length goes into the part's framing.
            check(curl_mime_filedata(part, file.path.c_str()), "part file");
            check(curl_mime_filename(part, file.filename.c_str()), "part file name");
            check(curl_mime_type(part, file.contentType.c_str()), "part type");
          }
          check(curl_easy_setopt(h, CURLOPT_MIMEPOST, job.mime.get()), "mime");
        } else {
          const std::string& body = request.body ? *request.body : std::string();
          append("content-type: " + request.contentType.value_or(kDefaultTextContentType));
          check(curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size())), "body size");
          check(curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS, body.c_str()), "body");
        }
      } else if (request.method != "GET") {
        throw std::invalid_argument("Unsupported method " + request.method);
      }
    } catch (...) {
      curl_slist_free_all(raw);
      throw;
    }
    job.headerList.reset(raw);
    check(curl_easy_setopt(h, CURLOPT_HTTPHEADER, job.headerList.get()), "headers");
  }

  // Ends the transfers started before the last cancel.
  void cancelActive(uint64_t generation) {
    for (auto it = active_.begin(); it != active_.end();) {
      if (it->second->generation >= generation) {
        ++it;
        continue;
      }
      curl_multi_remove_handle(multi_, it->first);
      it->second->fail(kCancelled);
      it = active_.erase(it);
    }
  }

  void run() {
    for (;;) {
      std::deque<std::unique_ptr<Job>> fresh;
      uint64_t generation = 0;
      bool stop = false;
      TransferLimits limits;
      {
        std::lock_guard lock(mutex_);
        fresh.swap(incoming_);
        generation = cancelGeneration_;
        stop = stopping_;
        limits = limits_;
      }
      cancelActive(generation);
      if (!stop && active_.empty()) {
        std::lock_guard lock(mutex_);
        if (resetWanted_) {
          // A fresh multi handle: the idle connections of the old one are closed with it.
          curl_multi_cleanup(multi_);
          multi_ = curl_multi_init();
          if (!multi_) throw std::runtime_error("libcurl could not create its transfer set");
          resetWanted_ = false;
          ++resets_;
          resetDone_.notify_all();
        }
      }
      if (stop) {
        for (auto& job : fresh) job->fail(kCancelled);
        return;
      }
      for (auto& job : fresh) {
        if (job->generation < generation) {
          job->fail(kCancelled);
          continue;
        }
        try {
          setUp(*job, limits);
        } catch (const std::exception& e) {
          job->fail(e.what());
          continue;
        }
        CURL* easy = job->easy.get();
        if (CURLMcode mc = curl_multi_add_handle(multi_, easy); mc != CURLM_OK) {
          job->fail(curl_multi_strerror(mc));
          continue;
        }
        active_.emplace(easy, std::move(job));
      }
      int running = 0;
      curl_multi_perform(multi_, &running);
      int queued = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi_, &queued)) {
        if (msg->msg != CURLMSG_DONE) continue;
        CURL* easy = msg->easy_handle;
        const CURLcode rc = msg->data.result;
        auto it = active_.find(easy);
        curl_multi_remove_handle(multi_, easy);
        if (it == active_.end()) continue;
        std::unique_ptr<Job> job = std::move(it->second);
        active_.erase(it);
        if (rc == CURLE_OK)
          job->done();
        else
          job->failWith(rc);
      }
      {
        std::lock_guard lock(mutex_);
        load_ = active_.size() + incoming_.size();
      }
      curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
    }
  }

  SharedState& shared_;
  CURLM* multi_ = nullptr;
  std::mutex mutex_;
  size_t load_ = 0;
  std::deque<std::unique_ptr<Job>> incoming_;
  uint64_t cancelGeneration_ = 0;
  bool resetWanted_ = false;
  uint64_t resets_ = 0;
  std::condition_variable resetDone_;
  bool stopping_ = false;
  TransferLimits limits_;
  std::map<CURL*, std::unique_ptr<Job>> active_;
  std::thread thread_;
};

}  // namespace

// The transfer threads. A transfer goes to the least busy lane (the first of equals, so requests
// one after another reuse one lane's connections), and transfers running together, such as the
// uploads of one form, encrypt on threads of their own instead of taking turns on one.
class Lanes {
 public:
  static constexpr size_t kLanes = 4;

  explicit Lanes(const TransferLimits& limits) : limits_(limits) {
    for (auto& lane : lanes_) {
      lane = std::make_unique<Lane>(shared_);
      lane->setLimits(limits);
    }
  }

  void submit(std::unique_ptr<Job> job) {
    Lane* best = nullptr;
    size_t bestLoad = 0;
    for (auto& lane : lanes_) {
      const size_t load = lane->load();
      if (!best || load < bestLoad) best = lane.get(), bestLoad = load;
    }
    best->submit(std::move(job));
  }

  void cancelAll(bool wait) {
    for (auto& lane : lanes_) lane->cancelAll(wait);
  }

  void setLimits(const TransferLimits& limits) {
    std::lock_guard lock(mutex_);
    limits_ = limits;
    for (auto& lane : lanes_) lane->setLimits(limits);
  }
  TransferLimits limits() {
    std::lock_guard lock(mutex_);
    return limits_;
  }

 private:
  SharedState shared_;  // declared first: it outlives the lanes
  std::mutex mutex_;
  TransferLimits limits_;
  std::array<std::unique_ptr<Lane>, kLanes> lanes_;
};

std::string contentTypeOf(const Headers& headers) {
  for (const auto& [name, value] : headers)
    if (name == "content-type") return value;
  return "";
}

}  // namespace detail

TransportOptions TransportOptions::fromSettings(const engine::Settings& settings) {
  TransportOptions options;
  options.caFile = settings.caFile;
  if (settings.maxBodyBytes) options.maxBodyBytes = *settings.maxBodyBytes;
  return options;
}

Transport::Transport(TransportOptions options)
    : options_(std::move(options)), lanes_(std::make_unique<detail::Lanes>(options_.limits)) {}

// The lanes go first: each ends what it carries (every transfer fails as cancelled) and joins its
// thread before the shared TLS state and trust stores go with them.
Transport::~Transport() = default;

void Transport::start(detail::TransferRequest request, detail::TransferCallbacks callbacks) {
  auto job = std::make_unique<detail::Job>();
  job->request = std::move(request);
  job->callbacks = std::move(callbacks);
  job->extraCa = options_.caFile;
  job->maxBody = options_.maxBodyBytes;
  lanes_->submit(std::move(job));
}

void Transport::setLimits(const TransferLimits& limits) { lanes_->setLimits(limits); }

TransferLimits Transport::limits() const { return lanes_->limits(); }

void Transport::cancelTransfers() { lanes_->cancelAll(false); }

void Transport::closeConnections() { lanes_->cancelAll(true); }

}  // namespace packages::http
