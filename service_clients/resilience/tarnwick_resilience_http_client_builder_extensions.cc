/*
 * Builds the layered resilience pipeline for a named HTTP client and registers it as one of the
 * client's delegating handlers. Registration only validates the options and adds a handler
 * factory. The first time the client is created, LazyPipeline runs CreateResiliencePipeline once,
 * and every later handler shares that pipeline. The retry strategy's OnRetry callback writes the
 * last retried status and transport failure into the context properties, and EnrichFailure copies
 * them onto any failure leaving the pipeline.
 */
#include "service_clients/resilience/tarnwick_resilience_http_client_builder_extensions.h"

#include <mutex>

#include "base_library/core/exception.h"
#include "base_library/core/null_guard.h"
#include "base_library/core/text.h"
#include "service_clients/resilience/failure_enrichment_strategy.h"
#include "service_clients/resilience/resilience_handler.h"
#include "service_clients/resilience/timeout_strategy.h"
#include "service_clients/resilience/validation_exception.h"

namespace Tarnwick::Commons::Http::Resilience {
namespace {

using Extensions = TarnwickResilienceHttpClientBuilderExtensions;

// Both bounds are inclusive, because the check uses strict < and >: 10 ms and exactly 24 h pass,
// while 9 ms or 25 h fail the build.
constexpr Core::Duration kMinTotalTimeout = std::chrono::milliseconds(10);
constexpr Core::Duration kMaxTotalTimeout = std::chrono::hours(24);

// Only exact matches count, so 500 or 501 responses are returned to the caller without a retry.
bool IsRetriedStatus(int status) {
  return status == 408 || status == 429 || status == 502 || status == 503 || status == 504;
}

// The status code's enumeration member name, for the codes the pipeline
// retries; other codes as their number.
std::string StatusCodeName(int status) {
  switch (status) {
    case 408:
      return "RequestTimeout";
    case 429:
      return "TooManyRequests";
    case 502:
      return "BadGateway";
    case 503:
      return "ServiceUnavailable";
    case 504:
      return "GatewayTimeout";
    default:
      // Any other code, for example 500, is logged as its digits "500".
      return std::to_string(status);
  }
}

// A response outcome is judged only by its status. Without a response, the failure's dynamic type
// decides: transport failures (including derived types) and timeout rejections, such as those
// raised by the per-attempt limit inside the retry. An outcome with neither response nor exception
// gives dynamic_cast a null pointer and is not transient.
bool IsTransient(const ExecutionOutcome& outcome) {
  if (const HttpResponseMessage* response = outcome.Result()) {
    return IsRetriedStatus(response->StatusCode);
  }
  const std::exception* failure = outcome.Exception();
  return dynamic_cast<const Core::HttpRequestException*>(failure) != nullptr ||
         dynamic_cast<const Core::TimeoutRejectedException*>(failure) != nullptr;
}

// Finds the request through the response first, then through the context. If neither yields one,
// the retry is allowed. The method list is checked before ShouldRetryRequest, so a listed method
// is never retried, whatever the callback would say.
bool IsRequestRetryable(const TarnwickResilienceOptions& options,
                        const RetryPredicateArguments& args) {
  const HttpRequestMessage* request = nullptr;
  if (const HttpResponseMessage* response = args.Outcome.Result()) {
    request = response->RequestMessage.get();
  }
  if (request == nullptr) request = args.Context.GetRequestMessage();
  if (request == nullptr) return true;
  if (options.NonRetryableHttpMethods.Contains(request->Method)) return false;
  if (options.ShouldRetryRequest) return options.ShouldRetryRequest(*request);
  return true;
}

// Always writes both entries, as null when nothing was recorded, so consumers see both keys even
// when no retry happened. The status is stored as int64_t, which is the type
// GetLastHttpStatusCodeIfAny reads back. For example, a last retried 429 becomes the entry
// LastHttpStatusCode = 429.
void EnrichFailure(Core::Exception& failure, const ResilienceContext& context) {
  std::optional<int> status =
      context.Properties.GetValue(Extensions::LastStatusCodeKey, std::optional<int>());
  failure.Data().Set("LastHttpStatusCode", status ? Core::DataValue(static_cast<int64_t>(*status))
                                                  : Core::DataValue(nullptr));
  std::exception_ptr transportFailure =
      context.Properties.GetValue(Extensions::LastHttpRequestExceptionKey, std::exception_ptr());
  failure.Data().Set("LastHttpRequestException", transportFailure
                                                     ? Core::DataValue(transportFailure)
                                                     : Core::DataValue(nullptr));
}

// Builds the pipeline of one registration on first use and hands out the
// same instance afterwards.
class LazyPipeline {
 public:
  // The mutex is held while `build` runs, so concurrent first creations wait and the pipeline is
  // built only once. If `build` throws, pipeline_ stays empty and the next call tries again.
  template <class Build>
  std::shared_ptr<const ResiliencePipeline> GetOrCreate(Build&& build) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!pipeline_) pipeline_ = build();
    return pipeline_;
  }

 private:
  std::mutex mutex_;
  std::shared_ptr<const ResiliencePipeline> pipeline_;
};

}  // namespace

// Each entry is compared, ignoring letter case, with every known method, so "get" passes. The
// first unknown entry, such as "FETCH", throws. The comma-separated list of known methods is built
// only on that failure path.
void Extensions::ValidateNonRetryableHttpMethods(const TarnwickResilienceOptions& options) {
  for (const std::string& method : options.NonRetryableHttpMethods) {
    bool known = false;
    for (std::string_view candidate : KnownHttpMethods) {
      if (Core::EqualsOrdinalIgnoreCase(method, candidate)) known = true;
    }
    if (known) continue;
    std::string list;
    for (std::string_view candidate : KnownHttpMethods) {
      if (!list.empty()) list += ", ";
      list += candidate;
    }
    throw Core::ArgumentException(
        "'" + method +
            "' in TarnwickResilienceOptions.NonRetryableHttpMethods is not a "
            "recognized HTTP method. Expected one of: " +
            list +
            ". For custom or more specific "
            "matching, use TarnwickResilienceOptions.ShouldRetryRequest instead.",
        "options");
  }
}

// When neither filter is configured, the lambda captures nothing and skips the request lookup.
// Otherwise `options` is copied into the lambda, so the predicate does not depend on the caller's
// object staying alive.
std::function<bool(const RetryPredicateArguments&)> Extensions::CreateRetryShouldHandlePredicate(
    const TarnwickResilienceOptions& options) {
  if (options.NonRetryableHttpMethods.empty() && !options.ShouldRetryRequest) {
    return [](const RetryPredicateArguments& args) { return IsTransient(args.Outcome); };
  }
  return [options](const RetryPredicateArguments& args) {
    return IsTransient(args.Outcome) && IsRequestRetryable(options, args);
  };
}

// The order of push_back sets the nesting, with the first strategy outermost. Moving a strategy
// changes what it covers: the total limit must wrap the retries, and the per-attempt limit must
// sit inside them.
std::shared_ptr<ResiliencePipeline> Extensions::CreateResiliencePipeline(
    const TarnwickResilienceOptions& options, std::shared_ptr<Core::ILogger> logger,
    std::shared_ptr<ITarnwickResilienceHttpRequestCategorizer> categorizer,
    std::shared_ptr<ITarnwickResilienceTelemetryOptionsProvider> telemetryOptionsProvider,
    std::shared_ptr<TimeProvider> timeProvider, std::function<double()> randomizer) {
  Core::NullGuard(logger, "logger");
  Core::NullGuard(timeProvider, "timeProvider");
  // For example, a TotalTimeout of 5 ms throws ValidationException here, naming both bounds and
  // the given value.
  if (options.TotalTimeout < kMinTotalTimeout || options.TotalTimeout > kMaxTotalTimeout) {
    throw ValidationException("The total timeout of the resilience pipeline must be between " +
                              Core::FormatDuration(kMinTotalTimeout) + " and " +
                              Core::FormatDuration(kMaxTotalTimeout) + " (is " +
                              Core::FormatDuration(options.TotalTimeout) + ").");
  }
  // Stays null without a provider. The provider is asked once, and all four strategies share the
  // resulting object.
  std::shared_ptr<const TelemetryOptions> telemetry;
  if (telemetryOptionsProvider) {
    telemetry = std::make_shared<TelemetryOptions>(telemetryOptionsProvider->GetTelemetryOptions());
  }

  std::vector<std::unique_ptr<ResilienceStrategy>> strategies;
  strategies.push_back(std::make_unique<FailureEnrichmentStrategy>(kExceptionEnrichmentStrategyName,
                                                                   telemetry, &EnrichFailure));

  TimeoutStrategyOptions total;
  const Core::Duration totalTimeout = options.TotalTimeout;
  // The generator captures a copy of the limit, so it returns the same value on every execution,
  // independent of `options`.
  total.TimeoutGenerator = [totalTimeout](ResilienceContext&) { return totalTimeout; };
  // A body that stalls until the total limit ends the send as that limit's
  // timeout (with the last retried status), like a stalled attempt does.
  total.ClaimsBodiesCutOffAtItsDeadline = true;
  total.OnTimeout = [logger, totalTimeout](const OnTimeoutArguments& args) {
    logger->LogInformation(
        "Total timeout ({TotalTimeout}) of HTTP request incl. all retries reached (operation "
        "key: {ContextOperationKey}), aborting.",
        Core::FormatDuration(totalTimeout), args.Context.OperationKey);
  };
  strategies.push_back(std::make_unique<TimeoutStrategy>(kTotalTimeoutStrategyName, telemetry,
                                                         std::move(total), timeProvider));

  RetryStrategyOptions retry;
  // This is the largest 32-bit int, so the attempt count never stops the retries in practice; the
  // total timeout does.
  retry.MaxRetryAttempts = 2147483647;
  retry.Delay = options.RetryDelay;
  retry.MaxDelay = options.MaxRetryDelay;
  retry.ShouldHandle = CreateRetryShouldHandlePredicate(options);
  // A null randomizer means random jitter. Tests can pass a fixed one to get reproducible delays.
  retry.Randomizer = std::move(randomizer);
  // The status is stored only for response outcomes, and the exception only for transport
  // failures. A retry for another reason leaves the earlier stored value in place, so an enriched
  // failure can carry both a status and an exception from different attempts. Timeout rejections
  // are never stored as the exception.
  retry.OnRetry = [logger](const OnRetryArguments& args) {
    std::optional<int> storedStatus;
    if (const HttpResponseMessage* response = args.Outcome.Result()) {
      storedStatus = response->StatusCode;
      args.Context.Properties.Set(LastStatusCodeKey, storedStatus);
    }
    const std::exception* failure = args.Outcome.Exception();
    if (dynamic_cast<const Core::HttpRequestException*>(failure) != nullptr) {
      args.Context.Properties.Set(LastHttpRequestExceptionKey, args.Outcome.ExceptionPtr());
    }
    // Text for the log: the status name for a response (429 gives "TooManyRequests"), otherwise
    // the failure's what() text, otherwise a placeholder.
    std::string result = storedStatus         ? StatusCodeName(*storedStatus)
                         : failure != nullptr ? std::string(failure->what())
                                              : std::string("<no exception message>");
    logger->LogInformation(
        "HTTP request attempt (operation key: {ContextOperationKey}) failed ({Result}), will "
        "retry after {Delay}...",
        args.Context.OperationKey, result, Core::FormatDuration(args.RetryDelay));
  };
  strategies.push_back(std::make_unique<RetryStrategy>(kRetryStrategyName, telemetry,
                                                       std::move(retry), timeProvider));

  TimeoutStrategyOptions attempt;
  const Core::Duration defaultTimeout = options.DefaultAttemptTimeout;
  const Core::Duration longRunningTimeout = options.LongRunningAttemptTimeout;
  // Runs once per attempt, because this strategy sits inside the retry. A null categorizer selects
  // the default timeout.
  attempt.TimeoutGenerator = [logger, categorizer, defaultTimeout,
                              longRunningTimeout](ResilienceContext& context) {
    const TarnwickResilienceHttpRequestCategory category =
        categorizer ? categorizer->Categorize(context)
                    : TarnwickResilienceHttpRequestCategory::kDefaultRequest;
    switch (category) {
      case TarnwickResilienceHttpRequestCategory::kDefaultRequest:
        logger->LogDebug("Using default per-request-attempt timeout.");
        return defaultTimeout;
      case TarnwickResilienceHttpRequestCategory::kLongRunningRequest:
        logger->LogDebug("Using long-running per-request-attempt timeout.");
        return longRunningTimeout;
    }
    // Reached only for a value outside the enumeration, for example 2, which becomes the text "2".
    // The throw ends the execution.
    throw Core::ArgumentOutOfRangeException("category", {},
                                            std::to_string(static_cast<int>(category)));
  };
  attempt.OnTimeout = [logger](const OnTimeoutArguments& args) {
    logger->LogInformation(
        "Timeout ({ArgsTimeout}) of HTTP request (operation key: {ContextOperationKey}) attempt "
        "reached, aborting attempt.",
        Core::FormatDuration(args.Timeout), args.Context.OperationKey);
  };
  strategies.push_back(std::make_unique<TimeoutStrategy>(kAttemptTimeoutStrategyName, telemetry,
                                                         std::move(attempt), timeProvider));

  return std::make_shared<ResiliencePipeline>(std::move(strategies));
}

// The method list is validated here, so a bad entry fails at registration. TotalTimeout is checked
// only when the pipeline is first built.
HttpResiliencePipelineBuilder Extensions::AddTarnwickResilienceHandler(
    HttpClientBuilder& httpClientBuilder, const std::string& resiliencePipelineName,
    ResilienceLoggerFactory loggerFactory, TarnwickResilienceOptions options,
    std::shared_ptr<ITarnwickResilienceHttpRequestCategorizer> categorizer,
    std::shared_ptr<ITarnwickResilienceTelemetryOptionsProvider> telemetryOptionsProvider) {
  Core::NullGuard(loggerFactory, "loggerFactory");
  ValidateNonRetryableHttpMethods(options);

  // Shared by every handler this registration creates. Each handler is a new ResilienceHandler
  // around the same pipeline.
  auto lazy = std::make_shared<LazyPipeline>();
  httpClientBuilder.AddHttpMessageHandler(
      [lazy, loggerFactory = std::move(loggerFactory), options = std::move(options),
       categorizer = std::move(categorizer),
       telemetryOptionsProvider = std::move(telemetryOptionsProvider)](
          Core::ServiceProvider& provider) -> std::shared_ptr<DelegatingHandler> {
        // The build lambda captures by reference. This is sound because GetOrCreate calls it
        // synchronously, before this handler factory returns.
        auto pipeline = lazy->GetOrCreate([&] {
          std::shared_ptr<Core::ILogger> logger = loggerFactory(provider);
          // A factory that returns null gets the no-op logger, so the strategies' logging calls
          // always have a target.
          if (!logger) logger = Core::NullLogger::Instance();
          std::shared_ptr<TimeProvider> time = provider.GetService<TimeProvider>();
          if (!time) time = TimeProvider::System();
          return CreateResiliencePipeline(options, std::move(logger), categorizer,
                                          telemetryOptionsProvider, std::move(time));
        });
        return std::make_shared<ResilienceHandler>(std::move(pipeline));
      });
  // Returns a builder for the pipeline name over the client builder's service collection, for
  // further configuration.
  return HttpResiliencePipelineBuilder(resiliencePipelineName, httpClientBuilder.Services());
}

}  // namespace Tarnwick::Commons::Http::Resilience
