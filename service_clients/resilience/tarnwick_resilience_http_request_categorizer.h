#pragma once
// How a user of the resilience pipeline picks a request's per-attempt time
// limit.
#include "service_clients/resilience/resilience_context.h"

namespace Tarnwick::Commons::Http::Resilience {

enum class TarnwickResilienceHttpRequestCategory : int {
  // `TarnwickResilienceOptions::DefaultAttemptTimeout` applies.
  kDefaultRequest = 0,
  // `TarnwickResilienceOptions::LongRunningAttemptTimeout` applies.
  kLongRunningRequest = 1,
};

class ITarnwickResilienceHttpRequestCategorizer {
 public:
  virtual ~ITarnwickResilienceHttpRequestCategorizer() = default;
  // Called once per attempt with the execution's context, whose
  // `GetRequestMessage()` is the request being sent. Shared by concurrent
  // executions. A value outside the enumeration fails the execution with an
  // argument-out-of-range error naming "category".
  virtual TarnwickResilienceHttpRequestCategory Categorize(
      const ResilienceContext& context) const = 0;
};

}  // namespace Tarnwick::Commons::Http::Resilience
