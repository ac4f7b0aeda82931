#pragma once
// Parsing of numbers and booleans as the invariant culture reads them,
// independent of the process locale.
#include <cstdint>
#include <optional>
#include <string_view>

namespace Tarnwick::Core {

// A 64-bit floating-point number in the invariant culture's float grammar:
// optional white space (blank, tab, line breaks) around, an optional leading
// "+" or "-" directly before the digits, decimal digits in which "," group
// separators may follow any digit of the integer part, an optional "."
// fraction, an optional exponent ("e" or "E", optional sign, digits), and
// trailing NUL characters. At least one digit must stand before or after the
// point. Besides numbers, "NaN", "Infinity" and "-Infinity" (also "+NaN",
// "-NaN" and "+Infinity") are accepted in any letter case with white space
// around. Magnitudes beyond the double range give an infinity, those below
// it zero. Anything else gives none.
std::optional<double> TryParseDoubleInvariant(std::string_view text);

// "true" or "false" in any letter case, white space and trailing NUL
// characters around allowed; anything else gives none.
std::optional<bool> TryParseBooleanInvariant(std::string_view text);

// A 32-bit signed integer in the invariant culture's integer grammar:
// optional white space (blank, tab, line feed, vertical tab, form feed,
// carriage return) around, an optional leading "+" or "-", then one or more
// decimal digits; no group separators, decimal point, exponent or hex.
// A text of another form fails with `FormatException` "The input string
// '<text>' was not in a correct format."; a number of that form outside
// -2147483648..2147483647 with `OverflowException`.
int32_t ParseInt32Invariant(std::string_view text);

}  // namespace Tarnwick::Core
