#pragma once
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/runtime/future.h"
#include "engine/runtime/settings.h"

namespace packages::http {

using Headers = std::vector<std::pair<std::string, std::string>>;
using QueryParameters = std::vector<std::pair<std::string, std::string>>;

// The answer to a request whose body has been read in full.
struct Response {
  int statusCode = 0;
  Headers headers;   // names in lower case, in the order received
  std::string body;  // the bytes received, decoded to UTF-8 by the charset of the content type

  std::optional<std::string> header(const std::string& lowerCaseName) const;
};

// "https://" + host (a host name, optionally with ":port") + path, with each query key and
// value percent-encoded by libcurl.
std::string httpsUrl(const std::string& host, const std::string& path, const QueryParameters& query = {});

// Limits of every transfer, so a stalled peer never holds a request for ever: the connection
// must be up within connectTimeout, and a transfer whose rate stays under lowSpeedBytesPerSecond
// for lowSpeedPeriod (nothing sent or received, a server that stops reading) is aborted.
struct TransferLimits {
  std::chrono::milliseconds connectTimeout{std::chrono::seconds(15)};
  long lowSpeedBytesPerSecond = 1024;
  std::chrono::seconds lowSpeedPeriod{30};
};

inline constexpr const char* kDefaultTextContentType = "text/plain; charset=utf-8";

// The longest response body a request reads: a longer one fails the request with
// "ClientException: The response body is longer than N bytes, uri=..." and is read no further.
inline constexpr std::size_t kDefaultMaxBodyBytes = std::size_t{64} * 1024 * 1024;

namespace detail {
struct TransferRequest;
struct TransferCallbacks;
class Lanes;
}  // namespace detail

// What a transport is made from: the run's settings (fromSettings), or a test's own values.
struct TransportOptions {
  // A CA file trusted beside the system store (the VINTREL_CA_FILE setting); empty = none.
  std::string caFile{};
  // The body limit above (the VINTREL_MAX_BODY_BYTES setting, when given).
  std::size_t maxBodyBytes = kDefaultMaxBodyBytes;
  TransferLimits limits{};

  static TransportOptions fromSettings(const engine::Settings& settings);
};

// The one libcurl set-up of a run, shared by the REST client and the image loader: a few transfer
// threads, connections and TLS sessions reused per host, the trust store built once. Whoever lives
// for the whole run owns it (the App object; a test, its own). Every transfer verifies the
// server's certificate and host name. Destroying it ends every transfer in flight (each fails with
// "ClientException: the transfer was cancelled, uri=...") and joins its threads; their completions
// are posted to the loops that started them.
class Transport {
 public:
  explicit Transport(TransportOptions options = {});
  ~Transport();
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;

  const std::string& caFile() const { return options_.caFile; }
  std::size_t maxBodyBytes() const { return options_.maxBodyBytes; }
  // Applies to the transfers started afterwards.
  void setLimits(const TransferLimits& limits);
  TransferLimits limits() const;
  // Ends every transfer in flight (at shutdown): each fails with a ClientException that says so,
  // and the open connections are closed.
  void cancelTransfers();
  // The same, and returns once the connections are closed (before a server goes away).
  void closeConnections();

  // Queues the transfer on a transfer thread and returns at once (the client's requests).
  void start(detail::TransferRequest request, detail::TransferCallbacks callbacks);

 private:
  TransportOptions options_;
  std::unique_ptr<detail::Lanes> lanes_;
};

// The REST client: a value that shares the run's transport, so its requests go on while the
// caller that copied it lives. Transfers run on the transport's threads; completions come back
// on the loop of the caller.
class Client {
 public:
  explicit Client(std::shared_ptr<Transport> transport) : transport_(std::move(transport)) {}

  engine::Future<Response> get(std::string url, Headers headers = {}) const;
  // The same, with the body as the bytes received (an image, a file), not decoded as text.
  engine::Future<Response> getBytes(std::string url, Headers headers = {}) const;
  // A text body; without a content type of the caller's it goes out as "text/plain; charset=utf-8".
  engine::Future<Response> post(std::string url, Headers headers, std::string body,
                                std::optional<std::string> contentType = std::nullopt) const;

  Transport& transport() const { return *transport_; }
  const std::shared_ptr<Transport>& sharedTransport() const { return transport_; }

 private:
  std::shared_ptr<Transport> transport_;
};

}  // namespace packages::http
