/*
 * Measures work by the calling thread's CPU clock, taking the least time over several runs.
 */
#include "tests/support/cpu_time.h"

#include <time.h>

#include <algorithm>
#include <limits>

namespace Tarnwick::Testing {
namespace {

double ThreadCpuSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

}  // namespace

double LeastThreadCpuSeconds(const std::function<void()>& work, int runs) {
  // With runs of zero or less the loop never runs and infinity is returned.
  double least = std::numeric_limits<double>::infinity();
  for (int i = 0; i < runs; ++i) {
    const double started = ThreadCpuSeconds();
    work();
    least = std::min(least, ThreadCpuSeconds() - started);
  }
  return least;
}

}  // namespace Tarnwick::Testing
