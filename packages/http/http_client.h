#pragma once
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/runtime/future.h"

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

// Applies to the transfers started afterwards (the settings, at start-up).
void setTransferLimits(const TransferLimits& limits);
TransferLimits transferLimits();
// Ends every transfer in flight (at shutdown): each fails with a ClientException that says so,
// and the open connections are closed.
void cancelTransfers();
// The same, and returns once the connections are closed (before a server goes away).
void closeConnections();

// Every transfer verifies the server's certificate and host name; the CA file named by
// VINTREL_CA_FILE, when set, is trusted in addition to the system store. Transfers run on a few
// transfer threads; connections and TLS sessions are reused per host.
engine::Future<Response> get(std::string url, Headers headers = {});
// The same, with the body as the bytes received (an image, a file), not decoded as text.
engine::Future<Response> getBytes(std::string url, Headers headers = {});
// A text body; without a content type of the caller's it goes out as "text/plain; charset=utf-8".
engine::Future<Response> post(std::string url, Headers headers, std::string body,
                              std::optional<std::string> contentType = std::nullopt);

inline constexpr const char* kDefaultTextContentType = "text/plain; charset=utf-8";

// The longest response body a request reads: a longer one fails the request with
// "ClientException: The response body is longer than N bytes, uri=..." and is read no further.
// The App sets the VINTREL_MAX_BODY_BYTES setting, when given, at start-up (setMaxBodyBytes).
inline constexpr std::size_t kDefaultMaxBodyBytes = std::size_t{64} * 1024 * 1024;
std::size_t maxBodyBytes();
void setMaxBodyBytes(std::size_t bytes);

}  // namespace packages::http
