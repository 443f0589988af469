#pragma once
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
  Headers headers;        // names in lower case, in the order received
  std::string bodyBytes;  // as received
  std::string body;       // bodyBytes decoded to UTF-8 by the charset of the content type

  std::optional<std::string> header(const std::string& lowerCaseName) const;
};

// "https://" + host (a host name, optionally with ":port") + path, with each query key and
// value percent-encoded by libcurl.
std::string httpsUrl(const std::string& host, const std::string& path, const QueryParameters& query = {});

// Every transfer verifies the server's certificate and host name; the CA file named by
// VINTREL_CA_FILE, when set, is trusted in addition to the system store.
engine::Future<Response> get(std::string url, Headers headers = {});
// A text body; without a content type of the caller's it goes out as "text/plain; charset=utf-8".
engine::Future<Response> post(std::string url, Headers headers, std::string body,
                              std::optional<std::string> contentType = std::nullopt);

inline constexpr const char* kDefaultTextContentType = "text/plain; charset=utf-8";

// The longest response body a request reads: a longer one fails the request with
// "ClientException: The response body is longer than N bytes, uri=..." and is read no further.
// The setting VINTREL_MAX_BODY_BYTES, read once, replaces the default.
inline constexpr std::size_t kDefaultMaxBodyBytes = std::size_t{64} * 1024 * 1024;
std::size_t maxBodyBytes();
void setMaxBodyBytes(std::size_t bytes);

}  // namespace packages::http
