#pragma once
// Repeats the rest of the pipeline while its outcome is to be handled, with
// exponential back-off and jitter between attempts.
#include <functional>
#include <memory>
#include <optional>

#include "base_library/core/duration.h"
#include "service_clients/resilience/execution_outcome.h"
#include "service_clients/resilience/resilience_strategy.h"
#include "service_clients/resilience/time_provider.h"

namespace Tarnwick::Commons::Http::Resilience {

struct RetryPredicateArguments {
  const ExecutionOutcome& Outcome;
  const ResilienceContext& Context;
  // 0 for the first attempt.
  int AttemptNumber;
};

struct OnRetryArguments {
  const ExecutionOutcome& Outcome;
  ResilienceContext& Context;
  int AttemptNumber;
  // The wait before the next attempt.
  Core::Duration RetryDelay;
};

struct RetryStrategyOptions {
  // Retries after the first attempt; the largest value means "until a time
  // limit ends it".
  int MaxRetryAttempts = 2147483647;
  // Base of the back-off; zero or less means no wait.
  Core::Duration Delay = std::chrono::seconds(1);
  // Upper bound of every wait; absent means no bound.
  std::optional<Core::Duration> MaxDelay;
  // Whether the outcome of an attempt is retried. Required.
  std::function<bool(const RetryPredicateArguments&)> ShouldHandle;
  // Called before each wait; optional.
  std::function<void(const OnRetryArguments&)> OnRetry;
  // Uniform values in [0, 1) for the jitter; null means a random engine of
  // the calling thread.
  std::function<double()> Randomizer;
};

// The wait after attempt `attemptNumber` (0 for the first): `baseDelay`
// times 2^attemptNumber, times a jitter factor in [0.75, 1.25) taken from
// `randomUnit` (in [0, 1)), capped by `maxDelay` and never negative.
Core::Duration CalculateExponentialDelay(int attemptNumber, Core::Duration baseDelay,
                                         std::optional<Core::Duration> maxDelay, double randomUnit);

// Waits happen on the time provider. A wait that would reach the context's
// deadline lasts only until the deadline and then raises
// `RequestDeadlineExceededException` for it, so no wait outlasts the time
// limit around the strategy. The outcome that is not retried (a response, or
// the failure as the same object) is the strategy's outcome.
class RetryStrategy final : public ResilienceStrategy {
 public:
  RetryStrategy(std::string name, std::shared_ptr<const TelemetryOptions> telemetry,
                RetryStrategyOptions options, std::shared_ptr<TimeProvider> timeProvider);

  HttpResponseMessage Execute(ResilienceContext& context,
                              const ResilienceCallback& next) const override;

 private:
  void Wait(const ResilienceContext& context, Core::Duration delay) const;

  RetryStrategyOptions options_;
  std::shared_ptr<TimeProvider> timeProvider_;
};

}  // namespace Tarnwick::Commons::Http::Resilience
