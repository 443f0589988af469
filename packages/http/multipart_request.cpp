/*
 * Sends a multipart form through the client's transport and answers in two stages: a head future
 * completed once the status line and headers arrive, and inside it a body future completed when
 * the transfer ends. Both promises and the content type live in one shared Completion. The
 * transfer-thread callbacks only post to the caller's loop, where the Completion is touched.
 */
#include "packages/http/multipart_request.h"

#include <memory>

#include "engine/runtime/event_loop.h"
#include "packages/http/charset.h"
#include "packages/http/transfer.h"

namespace packages::http {
namespace {

// Touched only on the UI thread; the worker hands its reference over with its last post (moved into it).
struct Completion {
  engine::Promise<StreamedResponse> head;
  engine::Promise<std::string> body;
  std::string contentType;
};

}  // namespace

engine::Future<StreamedResponse> MultipartRequest::send(const Client& client) const {
  detail::TransferRequest request;
  request.method = method_;
  request.url = url_;
  request.headers = headers_;
  request.fields = fields_;
  for (const auto& f : files_) request.files.push_back({f.field, f.path, f.filename, f.contentType});

  auto completion = std::make_shared<Completion>();
  auto result = completion->head.future();
  auto inbox = engine::EventLoop::current().inbox();
  // The callbacks run on the transfer thread and only post; the completion is touched on the UI
  // thread alone.
  detail::TransferCallbacks callbacks;
  callbacks.onHeaders = [completion, inbox](int status, const Headers& headers) {
    inbox->post([completion, status, headers] {
      completion->contentType = detail::contentTypeOf(headers);
      completion->head.complete(StreamedResponse{status, headers, completion->body.future()});
    });
  };
  callbacks.onDone = [completion, inbox](detail::TransferResult done) mutable {
    inbox->post([c = std::move(completion), done = std::move(done)]() mutable {
      // When onHeaders never posted, the final result completes the head here before the body, so
      // the caller still receives the body future through it.
      if (!c->head.isCompleted()) {
        c->contentType = detail::contentTypeOf(done.headers);
        c->head.complete(StreamedResponse{done.statusCode, done.headers, c->body.future()});
      }
      try {
        // A decoding failure fails only the body; the head has already succeeded.
        c->body.complete(decodeBody(std::move(done.bodyBytes), c->contentType));
      } catch (...) {
        c->body.completeError(std::current_exception());
      }
    });
  };
  callbacks.onError = [completion, inbox](std::exception_ptr error) mutable {
    inbox->post([c = std::move(completion), error = std::move(error)] {
      // An error before the head fails the head, and the body future is never handed out; after
      // it, the body fails instead.
      if (!c->head.isCompleted())
        c->head.completeError(error);
      else
        c->body.completeError(error);
    });
  };
  client.transport().start(std::move(request), std::move(callbacks));
  return result;
}

}  // namespace packages::http
