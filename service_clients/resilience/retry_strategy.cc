/*
 * Runs attempts in a loop, catching each failure into an ExecutionOutcome so that the predicate
 * can inspect it. Between attempts it computes a jittered exponential wait, which Wait cuts short
 * at the context's deadline.
 */
#include "service_clients/resilience/retry_strategy.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "service_clients/http/request_deadline_exceeded_exception.h"

namespace Tarnwick::Commons::Http::Resilience {
namespace {

double ThreadRandomUnit() {
  // Each thread has its own engine, seeded once, so concurrent executions share no generator
  // state.
  thread_local std::mt19937_64 engine{std::random_device{}()};
  return std::uniform_real_distribution<double>(0.0, 1.0)(engine);
}

ExecutionOutcome Attempt(const ResilienceCallback& next, ResilienceContext& context) {
  try {
    return ExecutionOutcome::FromResult(next(context));
  } catch (const std::exception& failure) {
    // Catching std::exception first keeps a pointer to the thrown object for ShouldHandle; a
    // failure of any other type keeps only the exception_ptr.
    return ExecutionOutcome::FromException(std::current_exception(), &failure);
  } catch (...) {
    return ExecutionOutcome::FromException(std::current_exception(), nullptr);
  }
}

}  // namespace

Core::Duration CalculateExponentialDelay(int attemptNumber, Core::Duration baseDelay,
                                         std::optional<Core::Duration> maxDelay,
                                         double randomUnit) {
  if (baseDelay <= Core::Duration::zero()) return Core::Duration::zero();
  // Example: randomUnit 0.5 gives a jitter of 1.0, so a base of 1s at attempt 3 gives 8s before
  // the cap. The exponent is clamped to [0, 1100]; an infinite product fails the comparison below
  // and yields the cap.
  const double jitter = 0.75 + 0.5 * std::clamp(randomUnit, 0.0, 1.0);
  const double ticks = static_cast<double>(baseDelay.count()) *
                       std::ldexp(1.0, std::clamp(attemptNumber, 0, 1100)) * jitter;
  const Core::Duration cap =
      maxDelay ? std::max(*maxDelay, Core::Duration::zero()) : Core::Duration::max();
  // Compared as doubles first: the product may lie far beyond the tick range.
  if (!(ticks < static_cast<double>(cap.count()))) return cap;
  return Core::Duration(static_cast<int64_t>(ticks));
}

RetryStrategy::RetryStrategy(std::string name, std::shared_ptr<const TelemetryOptions> telemetry,
                             RetryStrategyOptions options,
                             std::shared_ptr<TimeProvider> timeProvider)
    : ResilienceStrategy(std::move(name), std::move(telemetry)),
      options_(std::move(options)),
      timeProvider_(std::move(timeProvider)) {}

HttpResponseMessage RetryStrategy::Execute(ResilienceContext& context,
                                           const ResilienceCallback& next) const {
  for (int attempt = 0;; ++attempt) {
    ExecutionOutcome outcome = Attempt(next, context);
    // The count is checked first: once MaxRetryAttempts retries are spent, the last outcome is
    // returned or rethrown without calling ShouldHandle, and with 0 the first attempt is final.
    if (attempt >= options_.MaxRetryAttempts ||
        !options_.ShouldHandle(RetryPredicateArguments{outcome, context, attempt})) {
      return outcome.TakeResultOrRethrow();
    }
    const double randomUnit = options_.Randomizer ? options_.Randomizer() : ThreadRandomUnit();
    const Core::Duration delay =
        CalculateExponentialDelay(attempt, options_.Delay, options_.MaxDelay, randomUnit);
    if (options_.OnRetry) options_.OnRetry(OnRetryArguments{outcome, context, attempt, delay});
    ReportEvent("OnRetry", context);
    Wait(context, delay);
  }
}

void RetryStrategy::Wait(const ResilienceContext& context, Core::Duration delay) const {
  if (context.Deadline) {
    const auto now = timeProvider_->Now();
    // SaturatingAdd keeps a huge delay from overflowing the time point. A wait that would end
    // exactly at the deadline also counts as reaching it.
    if (SaturatingAdd(now, delay) >= *context.Deadline) {
      // Rounded up so that the sleep does not end just short of the deadline.
      const auto rest = std::chrono::ceil<Core::Duration>(*context.Deadline - now);
      timeProvider_->Sleep(rest);
      throw RequestDeadlineExceededException(*context.Deadline,
                                             "The wait before the next attempt reached the "
                                             "deadline.");
    }
  }
  timeProvider_->Sleep(delay);
}

}  // namespace Tarnwick::Commons::Http::Resilience
