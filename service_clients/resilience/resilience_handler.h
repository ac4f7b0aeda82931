#pragma once
#include <memory>

#include "service_clients/http/http_message_handler.h"
#include "service_clients/resilience/resilience_pipeline.h"

namespace Tarnwick::Commons::Http::Resilience {

// The delegating handler that runs each send through a resilience pipeline.
// Every attempt sends the same request object to the inner handler, with
// `HttpRequestMessage::Deadline` set to the context's deadline of that
// attempt; the deadline is cleared when the send leaves the handler.
class ResilienceHandler final : public DelegatingHandler {
 public:
  // The pipeline is shared with the other handlers of the same registration.
  explicit ResilienceHandler(std::shared_ptr<const ResiliencePipeline> pipeline)
      : pipeline_(std::move(pipeline)) {}

  // The context's operation key is the request's method, a blank and its URI.
  HttpResponseMessage Send(HttpRequestMessage& request, Core::CancellationToken ct) override;

 private:
  std::shared_ptr<const ResiliencePipeline> pipeline_;
};

}  // namespace Tarnwick::Commons::Http::Resilience
