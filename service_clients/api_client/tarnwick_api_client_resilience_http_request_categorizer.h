#pragma once
// The request categorizer the REST client gives to every client's
// resilience pipeline: a request whose "SwaggerOperationTags" option holds
// "IsLongRunning" gets the long-running per-attempt time limit, every other
// request the default one.
#include "service_clients/resilience/resilience_context.h"
#include "service_clients/resilience/tarnwick_resilience_http_request_categorizer.h"

namespace Tarnwick::Application::Clients::ApiClient {

class TarnwickApiClientResilienceHttpRequestCategorizer final
    : public Commons::Http::Resilience::ITarnwickResilienceHttpRequestCategorizer {
 public:
  // The request option this categorizer reads.
  static constexpr const char* kSwaggerOperationTagsKey = "SwaggerOperationTags";

  // The context's request message must be attached (an internal invariant
  // of the resilience handler).
  Commons::Http::Resilience::TarnwickResilienceHttpRequestCategory Categorize(
      const Commons::Http::Resilience::ResilienceContext& context) const override;
};

}  // namespace Tarnwick::Application::Clients::ApiClient
