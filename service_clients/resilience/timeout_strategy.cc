/*
 * Enforces a time limit by narrowing ResilienceContext::Deadline for the inner callback. Only the
 * deadline failures that belong to this limit are turned into TimeoutRejectedException.
 * DeadlineRestorer puts back the outer deadline on every exit path, so the outer strategy sees its
 * own deadline again, for example between retries. Reject runs the OnTimeout callback and
 * telemetry before throwing.
 */
#include "service_clients/resilience/timeout_strategy.h"

#include "base_library/core/exception.h"
#include "service_clients/http/request_deadline_exceeded_exception.h"

namespace Tarnwick::Commons::Http::Resilience {
namespace {

// Puts the context's deadline back when the strategy is left, however.
class DeadlineRestorer {
 public:
  explicit DeadlineRestorer(ResilienceContext& context)
      : context_(context), previous_(context.Deadline) {}
  ~DeadlineRestorer() { context_.Deadline = previous_; }
  DeadlineRestorer(const DeadlineRestorer&) = delete;
  DeadlineRestorer& operator=(const DeadlineRestorer&) = delete;

 private:
  ResilienceContext& context_;
  std::optional<std::chrono::steady_clock::time_point> previous_;
};

}  // namespace

TimeoutStrategy::TimeoutStrategy(std::string name,
                                 std::shared_ptr<const TelemetryOptions> telemetry,
                                 TimeoutStrategyOptions options,
                                 std::shared_ptr<TimeProvider> timeProvider)
    : ResilienceStrategy(std::move(name), std::move(telemetry)),
      options_(std::move(options)),
      timeProvider_(std::move(timeProvider)) {}

HttpResponseMessage TimeoutStrategy::Execute(ResilienceContext& context,
                                             const ResilienceCallback& next) const {
  const Core::Duration timeout = options_.TimeoutGenerator(context);
  // A non-positive limit passes straight through and leaves the context's deadline untouched.
  if (timeout <= Core::Duration::zero()) return next(context);

  const auto own = SaturatingAdd(timeProvider_->Now(), timeout);
  // Only a strictly earlier deadline replaces the outer one. On a tie the outer deadline stays,
  // and so does its claim on the failure.
  const bool ownIsEarliest = !context.Deadline || own < *context.Deadline;
  std::optional<HttpResponseMessage> response;
  try {
    // The restorer lives inside the try, so unwinding restores the outer deadline before the catch
    // handler runs.
    DeadlineRestorer restore(context);
    if (ownIsEarliest) context.Deadline = own;
    response = next(context);
  } catch (const RequestDeadlineExceededException& reached) {
    // Equality with `own` identifies this limit's deadline. Any other deadline belongs to an outer
    // strategy and is rethrown for that strategy to claim.
    if (!ownIsEarliest || reached.Deadline() != own) throw;
    Reject(context, timeout, std::current_exception());
  }
  // `response` is always set here, because the catch either rethrows or calls Reject, which never
  // returns. A body cut off at exactly this limit's deadline is reported as this limit's timeout.
  if (options_.ClaimsBodiesCutOffAtItsDeadline && ownIsEarliest && response->ContentReadDeadline &&
      *response->ContentReadDeadline == own) {
    Reject(context, timeout, response->ContentReadFailure);
  }
  return std::move(*response);
}

void TimeoutStrategy::Reject(ResilienceContext& context, Core::Duration timeout,
                             std::exception_ptr cause) const {
  if (options_.OnTimeout) options_.OnTimeout(OnTimeoutArguments{context, timeout});
  ReportEvent("OnTimeout", context);
  throw Core::TimeoutRejectedException(
      "The operation didn't complete within the allowed timeout of '" +
          Core::FormatDuration(timeout) + "'.",
      std::move(cause));
}

}  // namespace Tarnwick::Commons::Http::Resilience
