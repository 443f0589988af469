#pragma once
#include <string>
#include <utility>
#include <vector>

#include "engine/runtime/future.h"
#include "packages/http/http_client.h"

namespace packages::http {

// A file part whose bytes are read from disk while the request is sent, never held in memory.
struct MultipartFile {
  std::string field;
  std::string path;
  std::string filename;
  std::string contentType = "application/octet-stream";
};

// An answer whose status line and headers have arrived; its body may still be on its way.
struct StreamedResponse {
  int statusCode = 0;
  Headers headers;
  engine::Future<std::string> body;  // decoded to UTF-8 as Response::body is
};

class MultipartRequest {
 public:
  MultipartRequest(std::string method, std::string url) : method_(std::move(method)), url_(std::move(url)) {}

  Headers& headers() { return headers_; }
  std::vector<std::pair<std::string, std::string>>& fields() { return fields_; }
  std::vector<MultipartFile>& files() { return files_; }

  // Sent through the client's transport. Completes once the status line and headers are in;
  // fails when the transfer fails before.
  engine::Future<StreamedResponse> send(const Client& client) const;

 private:
  std::string method_, url_;
  Headers headers_;
  std::vector<std::pair<std::string, std::string>> fields_;
  std::vector<MultipartFile> files_;
};

}  // namespace packages::http
