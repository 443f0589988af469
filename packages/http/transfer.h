#pragma once
// What a Transport carries. Every transfer runs on one of its few transfer threads, each driving a
// multi handle: transfers that run together (a form's uploads) encrypt in parallel, connections are
// reused per host and thread, TLS sessions and name lookups by every thread; the CA store is built
// once per transport and handed to every TLS connection; each transfer has a connect time-out and a
// low-speed limit.
#include <exception>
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

// Called on the transfer thread; they must only hand their values over (post to a loop).
struct TransferCallbacks {
  // Once the final status line and headers have arrived, before the body (optional).
  std::function<void(int status, const Headers& headers)> onHeaders;
  // Exactly one of these runs, once.
  std::function<void(TransferResult)> onDone;
  std::function<void(std::exception_ptr)> onError;  // "ClientException: <libcurl's description>, uri=..."
};

std::string contentTypeOf(const Headers& headers);

}  // namespace packages::http::detail
