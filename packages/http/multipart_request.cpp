#include "packages/http/multipart_request.h"

#include <memory>

#include "engine/runtime/event_loop.h"
#include "packages/http/charset.h"
#include "packages/http/transfer.h"

namespace packages::http {
namespace {

// Touched only on the UI thread; the worker hands its reference over with its last post.
struct Completion {
  engine::Promise<StreamedResponse> head;
  engine::Promise<std::string> body;
  std::string contentType;
};

}  // namespace

engine::Future<StreamedResponse> MultipartRequest::send() const {
  detail::TransferRequest request;
  request.method = method_;
  request.url = url_;
  request.headers = headers_;
  request.fields = fields_;
  for (const auto& f : files_) request.files.push_back({f.field, f.path, f.filename, f.contentType});

  auto& loop = engine::EventLoop::current();
  auto completion = std::make_shared<Completion>();
  auto result = completion->head.future();
  auto inbox = loop.inbox();
  loop.startWorker([request = std::move(request), completion, inbox]() mutable {
    auto onHeaders = [&completion, &inbox](int status, const Headers& headers) {
      inbox->post([completion, status, headers] {
        completion->contentType = detail::contentTypeOf(headers);
        completion->head.complete(StreamedResponse{status, headers, completion->body.future()});
      });
    };
    std::function<void(std::shared_ptr<Completion>&)> finish;
    try {
      auto done = detail::perform(request, onHeaders);
      finish = [done = std::move(done)](std::shared_ptr<Completion>& c) {
        if (!c->head.isCompleted()) {
          c->contentType = detail::contentTypeOf(done.headers);
          c->head.complete(StreamedResponse{done.statusCode, done.headers, c->body.future()});
        }
        c->body.complete(decodeBody(done.bodyBytes, c->contentType));
      };
    } catch (...) {
      finish = [error = std::current_exception()](std::shared_ptr<Completion>& c) {
        if (!c->head.isCompleted())
          c->head.completeError(error);
        else
          c->body.completeError(error);
      };
    }
    inbox->post([c = std::move(completion), finish = std::move(finish)]() mutable { finish(c); });
  });
  return result;
}

}  // namespace packages::http
