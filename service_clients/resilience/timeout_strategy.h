#pragma once
// A time limit around the rest of the pipeline. When it elapses, whatever
// runs inside (an attempt in flight, a wait between attempts) is abandoned
// and `Core::TimeoutRejectedException` is raised with the message "The
// operation didn't complete within the allowed timeout of '<limit>'.".
#include <functional>
#include <memory>

#include "base_library/core/duration.h"
#include "service_clients/resilience/resilience_strategy.h"
#include "service_clients/resilience/time_provider.h"

namespace Tarnwick::Commons::Http::Resilience {

struct OnTimeoutArguments {
  const ResilienceContext& Context;
  // The limit that elapsed.
  Core::Duration Timeout;
};

struct TimeoutStrategyOptions {
  // The limit of one execution of this strategy, asked anew each time; zero
  // or less applies no limit. May throw; the failure then ends the execution.
  std::function<Core::Duration(ResilienceContext&)> TimeoutGenerator;
  // Called when the limit elapsed, before the rejection is raised; optional.
  std::function<void(const OnTimeoutArguments&)> OnTimeout;
  // Whether a response whose body this limit's deadline cut off
  // (`HttpResponseMessage::ContentReadDeadline`) ends as this limit's
  // timeout. For a limit outside the retries: the request was answered and
  // is not sent again, but the caller learns which limit ended it. A limit
  // inside the retries leaves such a response as it is, since its rejection
  // would be retried.
  bool ClaimsBodiesCutOffAtItsDeadline = false;
};

// The limit works through `ResilienceContext::Deadline`: the strategy sets
// the earlier of its own deadline and the one already there, and claims a
// `RequestDeadlineExceededException` only when it carries its own deadline
// and that was the earlier one (a tie goes to the outer limit). Anything
// inside that waits or sends must honour the context's deadline.
class TimeoutStrategy final : public ResilienceStrategy {
 public:
  TimeoutStrategy(std::string name, std::shared_ptr<const TelemetryOptions> telemetry,
                  TimeoutStrategyOptions options, std::shared_ptr<TimeProvider> timeProvider);

  HttpResponseMessage Execute(ResilienceContext& context,
                              const ResilienceCallback& next) const override;

 private:
  // Reports the elapsed limit and raises its rejection, with `cause` inside.
  [[noreturn]] void Reject(ResilienceContext& context, Core::Duration timeout,
                           std::exception_ptr cause) const;

  TimeoutStrategyOptions options_;
  std::shared_ptr<TimeProvider> timeProvider_;
};

}  // namespace Tarnwick::Commons::Http::Resilience
