/*
 * Provides the shared system clock and sleep, plus SaturatingAdd, which turns a time limit into a
 * steady-clock deadline. When the sum would overflow the clock's tick count, SaturatingAdd clamps
 * to the largest or smallest time point instead.
 */
#include "service_clients/resilience/time_provider.h"

#include <limits>
#include <thread>

namespace Tarnwick::Commons::Http::Resilience {
namespace {

class SystemTimeProvider final : public TimeProvider {
 public:
  TimePoint Now() override { return std::chrono::steady_clock::now(); }
  void Sleep(Core::Duration duration) override {
    // Zero and negative durations return at once, without calling sleep_for.
    if (duration > Core::Duration::zero()) std::this_thread::sleep_for(duration);
  }
};

}  // namespace

std::shared_ptr<TimeProvider> TimeProvider::System() {
  // A function-local static is initialised once, thread-safely, so every caller gets the same
  // instance.
  static const auto instance = std::make_shared<SystemTimeProvider>();
  return instance;
}

TimeProvider::TimePoint SaturatingAdd(TimeProvider::TimePoint point, Core::Duration duration) {
  using Clock = std::chrono::steady_clock;
  using Rep = Clock::duration::rep;
  // The number of steady-clock ticks in one Core::Duration tick. The limits are divided by it
  // before multiplying, so the product cannot overflow.
  constexpr Rep kPerTick = std::chrono::duration_cast<Clock::duration>(Core::Duration(1)).count();
  constexpr Rep kMaxRep = std::numeric_limits<Rep>::max();
  constexpr Rep kMinRep = std::numeric_limits<Rep>::min();
  const Rep ticks = duration.count();
  Rep offset;
  // Oversized durations clamp to the extreme tick count instead of wrapping.
  if (ticks > kMaxRep / kPerTick) {
    offset = kMaxRep;
  } else if (ticks < kMinRep / kPerTick) {
    offset = kMinRep;
  } else {
    offset = ticks * kPerTick;
  }
  const Rep base = point.time_since_epoch().count();
  // A second clamp for the sum: a base near the maximum plus a large offset yields
  // TimePoint::max().
  if (offset > 0 && base > kMaxRep - offset) return TimeProvider::TimePoint::max();
  if (offset < 0 && base < kMinRep - offset) return TimeProvider::TimePoint::min();
  return point + Clock::duration(offset);
}

}  // namespace Tarnwick::Commons::Http::Resilience
