#pragma once
// The clock and the sleep of the resilience pipeline, as a seam: the system
// implementation reads the steady clock and blocks the thread; tests replace
// it (registered as `TimeProvider` in the service container) to run back-off
// and time limits on a fake clock.
#include <chrono>
#include <memory>

#include "base_library/core/duration.h"

namespace Tarnwick::Commons::Http::Resilience {

class TimeProvider {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  virtual ~TimeProvider() = default;
  // Time points are on the steady clock's time line, because the transport
  // compares the deadlines made from them with the steady clock.
  virtual TimePoint Now() = 0;
  // Blocks for the duration; returns at once for zero or less.
  virtual void Sleep(Core::Duration duration) = 0;

  // The steady clock and std::this_thread::sleep_for. Shared, stateless.
  static std::shared_ptr<TimeProvider> System();
};

// `point` + `duration`, held at the largest time point instead of
// overflowing (a duration of many centuries means "no deadline in practice").
TimeProvider::TimePoint SaturatingAdd(TimeProvider::TimePoint point, Core::Duration duration);

}  // namespace Tarnwick::Commons::Http::Resilience
