#include "tests/support/growth.h"

#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace Tarnwick::Testing {
namespace {

template <class T>
T Median(std::vector<T> values) {
  auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const Growth& growth) {
  using Milliseconds = std::chrono::duration<double, std::milli>;
  return out << "median cost " << Milliseconds(growth.small).count()
             << " ms for the smaller input, " << Milliseconds(growth.large).count()
             << " ms for the larger one, median ratio " << growth.ratio;
}

Growth CompareCosts(int runs, const std::function<std::chrono::nanoseconds()>& small,
                    const std::function<std::chrono::nanoseconds()>& large) {
  if (runs < 1) throw std::invalid_argument("runs must be at least 1");
  // A cost below the clock's resolution counts as one tick.
  auto measure = [](const std::function<std::chrono::nanoseconds()>& cost) {
    return std::max(cost(), std::chrono::nanoseconds(1));
  };
  std::vector<std::chrono::nanoseconds> smalls{measure(small)};
  std::vector<std::chrono::nanoseconds> larges;
  std::vector<double> ratios;
  for (int run = 0; run < runs; ++run) {
    larges.push_back(measure(large));
    smalls.push_back(measure(small));
    const double around = (static_cast<double>(smalls[smalls.size() - 2].count()) +
                           static_cast<double>(smalls.back().count())) /
                          2;
    ratios.push_back(static_cast<double>(larges.back().count()) / around);
  }
  return Growth{Median(smalls), Median(larges), Median(ratios)};
}

std::chrono::nanoseconds ThreadCpuTime() {
  timespec now{};
  if (::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now) != 0) {
    throw std::runtime_error("clock_gettime(CLOCK_THREAD_CPUTIME_ID) failed");
  }
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

void KeepFreedMemory() {
  // Blocks below 32 MiB come from the heap rather than from mappings of their
  // own, and the heap is not trimmed below 1 GiB. (Sanitizer builds bring
  // their own allocator, which ignores this.)
  ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 1 << 30);
}

}  // namespace Tarnwick::Testing
