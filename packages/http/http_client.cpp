/*
 * Builds HTTPS URLs with escaped query strings and turns each Client call into a transfer request
 * handed to the shared Transport. The transport runs it on its own thread and reports through
 * callbacks. run wraps those callbacks so each result or error is posted back to the event loop
 * that was current when the call was made, where the promise is completed. A successful transfer
 * becomes a Response whose body is decoded by its content-type charset, except with getBytes,
 * which keeps the raw bytes.
 */
#include "packages/http/http_client.h"

#include <curl/curl.h>

#include <cstdlib>
#include <stdexcept>

#include "engine/runtime/event_loop.h"
#include "packages/http/charset.h"
#include "packages/http/transfer.h"

namespace packages::http {

// Linear scan that returns the first header whose name matches exactly, so callers must pass the
// name in lower case; nullopt when none matches.
std::optional<std::string> Response::header(const std::string& lowerCaseName) const {
  for (const auto& [name, value] : headers)
    if (name == lowerCaseName) return value;
  return std::nullopt;
}

std::string httpsUrl(const std::string& host, const std::string& path, const QueryParameters& query) {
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

Response toResponse(detail::TransferResult r, bool raw) {
  Response out;
  out.statusCode = r.statusCode;
  out.headers = std::move(r.headers);
  // decodeBody may throw; run catches that and fails the future instead of completing it.
  out.body = raw ? std::move(r.bodyBytes) : decodeBody(std::move(r.bodyBytes), detail::contentTypeOf(out.headers));
  return out;
}

engine::Future<Response> run(Transport& transport, detail::TransferRequest request, bool raw = false) {
  engine::Promise<Response> promise;
  auto future = promise.future();
  auto inbox = engine::EventLoop::current().inbox();
  detail::TransferCallbacks callbacks;
  // Decoding happens on the UI thread; a failure to decode fails the request. Each callback moves its
  // promise into the post, so the future's state is only ever released on the UI thread.
  callbacks.onDone = [inbox, promise, raw](detail::TransferResult result) mutable {
    inbox->post([promise = std::move(promise), raw, result = std::move(result)]() mutable {
      try {
        promise.complete(toResponse(std::move(result), raw));
      } catch (...) {
        promise.completeError(std::current_exception());
      }
    });
  };
  callbacks.onError = [inbox, promise](std::exception_ptr error) mutable {
    inbox->post([promise = std::move(promise), error = std::move(error)]() mutable { promise.completeError(error); });
  };
  // start only queues the job, so the future is returned before either callback can fire.
  transport.start(std::move(request), std::move(callbacks));
  return future;
}

}  // namespace

engine::Future<Response> Client::get(std::string url, Headers headers) const {
  detail::TransferRequest r;
  r.method = "GET";
  r.url = std::move(url);
  r.headers = std::move(headers);
  return run(*transport_, std::move(r));
}

engine::Future<Response> Client::getBytes(std::string url, Headers headers) const {
  detail::TransferRequest r;
  r.method = "GET";
  r.url = std::move(url);
  r.headers = std::move(headers);
  return run(*transport_, std::move(r), true);
}

engine::Future<Response> Client::post(std::string url, Headers headers, std::string body,
                                      std::optional<std::string> contentType) const {
  detail::TransferRequest r;
  r.method = "POST";
  r.url = std::move(url);
  r.headers = std::move(headers);
  r.body = std::move(body);
  r.contentType = std::move(contentType);
  return run(*transport_, std::move(r));
}

}  // namespace packages::http
