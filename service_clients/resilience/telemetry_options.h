#pragma once
// Telemetry of a resilience pipeline: what its strategies report besides the
// log lines their owners write.
#include <functional>
#include <string_view>

namespace Tarnwick::Commons::Http::Resilience {

class ResilienceContext;

// One event of a strategy: "OnTimeout" (a time limit elapsed), "OnRetry"
// (an attempt is about to be retried) or "OnFallback" (a failure is handled
// on its way out).
struct ResilienceEvent {
  std::string_view StrategyName;
  std::string_view EventName;
  const ResilienceContext& Context;
};

struct TelemetryOptions {
  // Receives every event, on the thread of the execution; must not throw.
  std::function<void(const ResilienceEvent&)> TelemetryListener;
};

}  // namespace Tarnwick::Commons::Http::Resilience
