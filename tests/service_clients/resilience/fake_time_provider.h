/*
 * A deterministic TimeProvider for the resilience tests. It starts at a fixed point and moves only
 * through Sleep, Advance or AdvanceTo, with one mutex guarding every read and write. Sleep records
 * every requested duration, zero and negative included, but moves the clock only for positive
 * ones. AdvanceTo never moves the clock backward. Sleeps() returns a copy that tests can inspect.
 */
#pragma once
// A clock that only moves when someone sleeps on it or advances it.
#include <chrono>
#include <mutex>
#include <vector>

#include "service_clients/resilience/time_provider.h"

namespace Tarnwick::Commons::Http::Resilience::Testing {

class FakeTimeProvider final : public TimeProvider {
 public:
  TimePoint Now() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return now_;
  }
  void Sleep(Core::Duration duration) override {
    std::lock_guard<std::mutex> lock(mutex_);
    sleeps_.push_back(duration);
    if (duration > Core::Duration::zero()) now_ += duration;
  }
  void Advance(std::chrono::steady_clock::duration by) {
    std::lock_guard<std::mutex> lock(mutex_);
    now_ += by;
  }
  void AdvanceTo(TimePoint point) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (point > now_) now_ = point;
  }
  std::vector<Core::Duration> Sleeps() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sleeps_;
  }
  TimePoint Start() const { return kStart; }

 private:
  static constexpr TimePoint kStart = TimePoint(std::chrono::hours(1000));
  mutable std::mutex mutex_;
  TimePoint now_ = kStart;
  std::vector<Core::Duration> sleeps_;
};

}  // namespace Tarnwick::Commons::Http::Resilience::Testing
