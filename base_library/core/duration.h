#pragma once
// Durations with a resolution of 100 ns (a signed 64-bit count of ticks), the
// unit in which the settings of the HTTP layer are expressed.
#include <chrono>
#include <cstdint>
#include <ratio>
#include <string>

namespace Tarnwick::Core {

using Duration = std::chrono::duration<int64_t, std::ratio<1, 10'000'000>>;

inline constexpr int64_t kTicksPerSecond = 10'000'000;

// Seconds to a duration: multiplied by 10,000,000 and truncated toward zero
// to whole ticks. Fails with `ArgumentException` for a value that is not a
// number and with `OverflowException` when the tick count lies outside the
// signed 64-bit range; a product exactly at the largest 64-bit value gives
// `Duration::max()`.
Duration DurationFromSeconds(double seconds);

// The text form users of the log know: "[-][d.]hh:mm:ss[.fffffff]", days only
// when there are any, the seven fraction digits only when the fraction is not
// zero ("00:10:00", "00:00:01.5000000", "1.00:00:00").
std::string FormatDuration(Duration duration);

}  // namespace Tarnwick::Core
