#pragma once
// Complexity checks that hold on a loaded machine: the cost of an input of
// n items is compared with the cost of one of kSizeFactor times n items in
// the same run, never with a fixed time.
//
//   Growth growth = CompareCosts(15, [&] { return CostOf(n); },
//                                [&] { return CostOf(kSizeFactor * n); });
//   EXPECT_LT(growth.ratio, kLinearithmicVersusQuadraticLimit) << growth;
#include <chrono>
#include <functional>
#include <ostream>

namespace Tarnwick::Testing {

// How many times more items the larger input has.
inline constexpr int kSizeFactor = 16;

// From n to 16n items a linear cost grows about 16 times (less where a fixed
// part, such as starting a process, weighs in), an n log n one about 16 to
// 24 times (for n of a thousand and more), a quadratic one about 256 times.
// The limit lies near the geometric mean of the two sides: a ratio below it
// is linear or n log n, one above it quadratic. A test whose fixed part is
// large takes that part off the costs it compares, or picks n so that a
// quadratic cost still passes the limit.
//
// The ratios the tests measured, and how far they stay from the limit, are
// in bench/README.md.
inline constexpr double kLinearithmicVersusQuadraticLimit = 64.0;

struct Growth {
  std::chrono::nanoseconds small{0};  // the median cost of the smaller input
  std::chrono::nanoseconds large{0};  // the median cost of the larger input
  double ratio = 0;                   // the median of the ratios described below
};
std::ostream& operator<<(std::ostream& out, const Growth& growth);

// Measures `small` once, then `large` and `small` in turns, `runs` times.
// Each cost of `large` is divided by the mean of the two costs of `small`
// measured just before and after it; the result is the median of these
// ratios. Other processes slow neighbouring measurements alike, so a ratio
// holds steady where single costs do not, and the median passes over the few
// that a burst of load split apart.
Growth CompareCosts(int runs, const std::function<std::chrono::nanoseconds()>& small,
                    const std::function<std::chrono::nanoseconds()>& large);

// The CPU time the calling thread has used so far. Unlike the time on the
// clock it does not count the time other processes hold the CPU.
std::chrono::nanoseconds ThreadCpuTime();

// For costs measured within this process: from now on the allocator keeps the
// memory that is freed instead of handing it back to the system, so that each
// run reuses the pages of the one before and none pays for fresh ones. How
// often the allocator hands memory back depends on the sizes it has seen,
// which would otherwise make the cost of an input jump with its size.
void KeepFreedMemory();

}  // namespace Tarnwick::Testing
