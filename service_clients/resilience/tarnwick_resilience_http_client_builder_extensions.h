#pragma once
// The resilience pipeline every call to a signing service runs through, and
// its registration on a named HTTP client. From the outside in:
//   1. "Exception enrichment": every failure that leaves the pipeline gets
//      the data entries "LastHttpStatusCode" and "LastHttpRequestException".
//   2. "Total timeout (across retries)": `TotalTimeout` over all attempts and
//      the waits between them.
//   3. "Retry (on HttpRequestEx, 408, 429, 502, 503 & 504)": exponential
//      back-off with jitter from `RetryDelay`, capped by `MaxRetryDelay`;
//      only the total limit bounds the number of attempts.
//   4. "Per-attempt timeout": `DefaultAttemptTimeout` or
//      `LongRunningAttemptTimeout`, as the categorizer decides.
#include <array>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base_library/clients/tarnwick_resilience_options.h"
#include "base_library/core/logging.h"
#include "service_clients/http/http_client.h"
#include "service_clients/resilience/http_resilience_pipeline_builder.h"
#include "service_clients/resilience/resilience_pipeline.h"
#include "service_clients/resilience/retry_strategy.h"
#include "service_clients/resilience/tarnwick_resilience_http_request_categorizer.h"
#include "service_clients/resilience/tarnwick_resilience_telemetry_options_provider.h"
#include "service_clients/resilience/time_provider.h"

namespace Tarnwick::Commons::Http::Resilience {

// The methods `NonRetryableHttpMethods` may name, in the order the
// validation message lists them.
inline constexpr std::array<std::string_view, 9> KnownHttpMethods = {
    "GET", "HEAD", "POST", "PUT", "PATCH", "DELETE", "OPTIONS", "TRACE", "CONNECT"};

// Gives the logger of one pipeline instance; called once per instance with
// the service provider the client is created from.
using ResilienceLoggerFactory =
    std::function<std::shared_ptr<Core::ILogger>(Core::ServiceProvider&)>;

struct TarnwickResilienceHttpClientBuilderExtensions {
  static inline const std::string kExceptionEnrichmentStrategyName = "Exception enrichment";
  static inline const std::string kTotalTimeoutStrategyName = "Total timeout (across retries)";
  static inline const std::string kRetryStrategyName =
      "Retry (on HttpRequestEx, 408, 429, 502, 503 & 504)";
  static inline const std::string kAttemptTimeoutStrategyName = "Per-attempt timeout";

  // Context properties written by the retry strategy on each retry: the
  // status of a retried response, the failure of a retried transport failure.
  static inline const ResiliencePropertyKey<std::optional<int>> LastStatusCodeKey{"LastStatusCode"};
  static inline const ResiliencePropertyKey<std::exception_ptr> LastHttpRequestExceptionKey{
      "LastHttpRequestException"};

  // Adds the resilience handler named `resiliencePipelineName` to the named
  // client, as its next delegating handler. At registration: the
  // `loggerFactory` guard, then `ValidateNonRetryableHttpMethods`. The
  // pipeline instance is built when the named client is first created, once
  // per registration, and reused by every client created afterwards; a
  // `TotalTimeout` below 10 ms or above one day fails that build with
  // `ValidationException`. The clock and sleep are the `TimeProvider`
  // registered in the service container, else the system's. The client gets
  // no time limit of its own (`HttpClient` has none): the pipeline alone
  // bounds a send.
  static HttpResiliencePipelineBuilder AddTarnwickResilienceHandler(
      HttpClientBuilder& httpClientBuilder, const std::string& resiliencePipelineName,
      ResilienceLoggerFactory loggerFactory, TarnwickResilienceOptions options,
      std::shared_ptr<ITarnwickResilienceHttpRequestCategorizer> categorizer = nullptr,
      std::shared_ptr<ITarnwickResilienceTelemetryOptionsProvider> telemetryOptionsProvider =
          nullptr);

  // Fails with `ArgumentException` (parameter "options") for the first entry
  // of `NonRetryableHttpMethods` that is none of `KnownHttpMethods` (letter
  // case ignored).
  static void ValidateNonRetryableHttpMethods(const TarnwickResilienceOptions& options);

  // The retry predicate: transport failures (`Core::HttpRequestException`
  // and derived kinds), timeout rejections and the statuses 408, 429, 502,
  // 503 and 504 are retried, unless the request's method is listed in
  // `NonRetryableHttpMethods` or `ShouldRetryRequest` says no.
  static std::function<bool(const RetryPredicateArguments&)> CreateRetryShouldHandlePredicate(
      const TarnwickResilienceOptions& options);

  // Builds one pipeline instance (what the registration does on first use).
  // `logger` must not be null; `categorizer` and `telemetryOptionsProvider`
  // may be; a null `randomizer` means random jitter.
  static std::shared_ptr<ResiliencePipeline> CreateResiliencePipeline(
      const TarnwickResilienceOptions& options, std::shared_ptr<Core::ILogger> logger,
      std::shared_ptr<ITarnwickResilienceHttpRequestCategorizer> categorizer,
      std::shared_ptr<ITarnwickResilienceTelemetryOptionsProvider> telemetryOptionsProvider,
      std::shared_ptr<TimeProvider> timeProvider, std::function<double()> randomizer = nullptr);
};

// Same as `TarnwickResilienceHttpClientBuilderExtensions::AddTarnwickResilienceHandler`.
inline HttpResiliencePipelineBuilder AddTarnwickResilienceHandler(
    HttpClientBuilder& httpClientBuilder, const std::string& resiliencePipelineName,
    ResilienceLoggerFactory loggerFactory, TarnwickResilienceOptions options,
    std::shared_ptr<ITarnwickResilienceHttpRequestCategorizer> categorizer = nullptr,
    std::shared_ptr<ITarnwickResilienceTelemetryOptionsProvider> telemetryOptionsProvider =
        nullptr) {
  return TarnwickResilienceHttpClientBuilderExtensions::AddTarnwickResilienceHandler(
      httpClientBuilder, resiliencePipelineName, std::move(loggerFactory), std::move(options),
      std::move(categorizer), std::move(telemetryOptionsProvider));
}

}  // namespace Tarnwick::Commons::Http::Resilience
