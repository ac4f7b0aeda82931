/*
 * Checks Duration against text and against seconds. FormatDuration writes an optional sign, a day
 * count only when it is nonzero, then hh:mm:ss, then a seven-digit fraction only when ticks
 * remain. DurationFromSeconds turns doubles into ticks, and it fails with one exception type for
 * NaN and another for values out of range.
 */
#include "base_library/core/duration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base_library/core/exception.h"

namespace Tarnwick::Core {
namespace {

// Row trace: 2 days, 3 h, 4 min, 5 s and 6 ticks give 2.03:04:05.0000006. The minimum prints a
// fraction ending in 808, one more than the maximum's 807, because its magnitude is one above the
// maximum's.
TEST(DurationTest, FormatsLikeTheLogExpects) {
  struct Case {
    int64_t ticks;
    const char* text;
  } cases[] = {
      {0, "00:00:00"},
      {600 * kTicksPerSecond, "00:10:00"},
      {15 * kTicksPerSecond / 10, "00:00:01.5000000"},
      {1, "00:00:00.0000001"},
      {100'000, "00:00:00.0100000"},
      {24 * 3600 * kTicksPerSecond, "1.00:00:00"},
      {(2 * 24 * 3600 + 3 * 3600 + 4 * 60 + 5) * kTicksPerSecond + 6, "2.03:04:05.0000006"},
      {-15 * kTicksPerSecond / 10, "-00:00:01.5000000"},
      {std::numeric_limits<int64_t>::max(), "10675199.02:48:05.4775807"},
      {std::numeric_limits<int64_t>::min(), "-10675199.02:48:05.4775808"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatDuration(Duration(c.ticks)), c.text) << c.ticks;
  }
}

// The rows fix kTicksPerSecond at ten million. 0.00000019 s is 1.9 ticks and gives 1, and its
// negative gives -1, so the cut is toward zero.
TEST(DurationTest, SecondsBecomeTicksTruncatedTowardZero) {
  struct Case {
    double seconds;
    int64_t ticks;
  } cases[] = {
      {2.5, 25'000'000},
      {0.00000001, 0},
      {0.00000019, 1},
      {-0.00000019, -1},
      {600, 6'000'000'000},
      {0, 0},
      {-30, -300'000'000},
      // The product 2^63 stands for the largest 64-bit value.
      {9223372036854775808.0 / 1e7, std::numeric_limits<int64_t>::max()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DurationFromSeconds(c.seconds).count(), c.ticks) << c.seconds;
  }
}

TEST(DurationTest, NotANumberIsAnArgumentError) {
  try {
    DurationFromSeconds(std::nan(""));
    FAIL() << "no failure";
  } catch (const ArgumentException& e) {
    EXPECT_EQ(e.Message(), "TimeSpan does not accept floating point Not-a-Number values.");
  }
}

// 1e12 s is 1e19 ticks, which is past the int64 maximum of about 9.22e18, so it overflows like the
// infinities do.
TEST(DurationTest, OutOfRangeIsAnOverflowError) {
  for (double seconds : {std::numeric_limits<double>::infinity(),
                         -std::numeric_limits<double>::infinity(), 1e300, -1e300, 1e12}) {
    try {
      DurationFromSeconds(seconds);
      FAIL() << seconds;
    } catch (const OverflowException& e) {
      EXPECT_EQ(e.Message(), "TimeSpan overflowed because the duration is too long.");
    }
  }
}

}  // namespace
}  // namespace Tarnwick::Core
