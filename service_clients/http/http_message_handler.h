#pragma once
// The handler chain of an HTTP client: delegating handlers that pass each
// request on to an inner handler, ending in a primary handler that sends it.
#include <memory>

#include "base_library/core/cancellation_token.h"
#include "service_clients/http/http_message.h"

namespace Tarnwick::Commons::Http {

class HttpMessageHandler {
 public:
  virtual ~HttpMessageHandler() = default;
  // Sends the request and returns the response, whatever its status.
  // Transport failures are `Core::HttpRequestException`s carrying curl's
  // message; a reached `HttpRequestMessage::Deadline` is a
  // `RequestDeadlineExceededException`. May be called from several threads
  // at once.
  virtual HttpResponseMessage Send(HttpRequestMessage& request, Core::CancellationToken ct) = 0;
};

// A handler that passes requests on to an inner handler, which it shares.
class DelegatingHandler : public HttpMessageHandler {
 public:
  void SetInnerHandler(std::shared_ptr<HttpMessageHandler> inner) { inner_ = std::move(inner); }
  HttpMessageHandler& InnerHandler() const { return *inner_; }
  HttpResponseMessage Send(HttpRequestMessage& request, Core::CancellationToken ct) override {
    return inner_->Send(request, ct);
  }

 private:
  std::shared_ptr<HttpMessageHandler> inner_;
};

}  // namespace Tarnwick::Commons::Http
