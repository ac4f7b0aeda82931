/*
 * Converts a count of seconds to a tick-based Duration and formats a Duration as
 * [-][days.]hh:mm:ss[.fraction]. The conversion rejects NaN and any value beyond the signed 64-bit
 * tick range. The formatter splits the magnitude into days, hours, minutes, seconds and leftover
 * ticks.
 */
#include "base_library/core/duration.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "base_library/core/exception.h"

namespace Tarnwick::Core {

Duration DurationFromSeconds(double seconds) {
  if (std::isnan(seconds)) {
    throw ArgumentException("TimeSpan does not accept floating point Not-a-Number values.");
  }
  // Infinite seconds give infinite ticks, which fail the range check below as an overflow.
  const double ticks = seconds * static_cast<double>(kTicksPerSecond);
  // 2^63 is the first double beyond the range; it is also what the largest
  // 64-bit value rounds to, so it stands for exactly that value.
  constexpr double kTwoPow63 = 9223372036854775808.0;
  if (ticks > kTwoPow63 || ticks < -kTwoPow63 || std::isnan(ticks)) {
    throw OverflowException("TimeSpan overflowed because the duration is too long.");
  }
  if (ticks == kTwoPow63) return Duration::max();
  // The cast truncates toward zero, so -0.5 ticks becomes 0 and 1.9 ticks becomes 1.
  return Duration(static_cast<int64_t>(ticks));  // truncates toward zero
}

std::string FormatDuration(Duration duration) {
  const int64_t ticks = duration.count();
  // Magnitude as unsigned so that the smallest value has one too.
  const uint64_t magnitude =
      ticks < 0 ? static_cast<uint64_t>(-(ticks + 1)) + 1 : static_cast<uint64_t>(ticks);
  constexpr uint64_t kTicksPerMinute = 60 * kTicksPerSecond;
  constexpr uint64_t kTicksPerHour = 60 * kTicksPerMinute;
  constexpr uint64_t kTicksPerDay = 24 * kTicksPerHour;
  // For example, ticks of one day plus 90 seconds gives days 1, hours 0, minutes 1, secs 30, which
  // prints as "1.00:01:30".
  const uint64_t days = magnitude / kTicksPerDay;
  const uint64_t hours = magnitude % kTicksPerDay / kTicksPerHour;
  const uint64_t minutes = magnitude % kTicksPerHour / kTicksPerMinute;
  const uint64_t secs = magnitude % kTicksPerMinute / kTicksPerSecond;
  const uint64_t fraction = magnitude % kTicksPerSecond;

  char buffer[64];
  int length = 0;
  // The sign comes first and applies to the whole value, including the days.
  if (ticks < 0) buffer[length++] = '-';
  if (days != 0) {
    length += std::snprintf(buffer + length, sizeof buffer - static_cast<size_t>(length), "%llu.",
                            static_cast<unsigned long long>(days));
  }
  length += std::snprintf(buffer + length, sizeof buffer - static_cast<size_t>(length),
                          "%02llu:%02llu:%02llu", static_cast<unsigned long long>(hours),
                          static_cast<unsigned long long>(minutes),
                          static_cast<unsigned long long>(secs));
  // The fraction is printed only when nonzero, zero-padded to seven digits, so a whole second
  // prints as just hh:mm:ss.
  if (fraction != 0) {
    length += std::snprintf(buffer + length, sizeof buffer - static_cast<size_t>(length), ".%07llu",
                            static_cast<unsigned long long>(fraction));
  }
  return std::string(buffer, static_cast<size_t>(length));
}

}  // namespace Tarnwick::Core
