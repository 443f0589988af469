#pragma once
// The blocking libcurl transfer that the client runs on worker threads.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "packages/http/http_client.h"

namespace packages::http::detail {

struct FilePart {
  std::string field, path, filename, contentType;
};

struct TransferRequest {
  std::string method;  // "GET" or "POST"
  std::string url;
  Headers headers;
  std::optional<std::string> body;  // a POST's text body
  std::optional<std::string> contentType;
  std::vector<std::pair<std::string, std::string>> fields;  // multipart text fields
  std::vector<FilePart> files;                              // multipart files, streamed from disk
};

struct TransferResult {
  int statusCode = 0;
  Headers headers;
  std::string bodyBytes;
};

// Runs the whole transfer on the calling thread. onHeaders, when given, runs (on this thread)
// once the final status line and headers have arrived, before the body. Throws on a failed
// transfer with libcurl's description of the failure.
TransferResult perform(const TransferRequest& request,
                       const std::function<void(int status, const Headers& headers)>& onHeaders = nullptr);

std::string contentTypeOf(const Headers& headers);

}  // namespace packages::http::detail
