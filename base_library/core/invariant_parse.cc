/*
 * Parses doubles, booleans and 32-bit integers without regard to locale. ParseNumber checks the
 * number grammar, rebuilds the text in a form std::from_chars accepts, and turns out-of-range
 * results into infinity or a signed zero. Only text that fails the grammar is tried as the
 * Infinity and NaN words. For doubles and booleans, trailing NUL characters and surrounding ASCII
 * white space are ignored; the integer parser trims white space only and rejects anything but an
 * optional sign and digits.
 */
#include "base_library/core/invariant_parse.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <system_error>

#include "base_library/core/exception.h"
#include "base_library/core/text.h"

namespace Tarnwick::Core {
namespace {

// Space plus tab, line feed, vertical tab, form feed and carriage return (the codes '\t' through
// '\r').
bool IsAsciiWhite(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view TrimTrailingNuls(std::string_view text) {
  while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
  return text;
}

// The number grammar proper; none when the text does not follow it.
std::optional<double> ParseNumber(std::string_view text) {
  text = TrimTrailingNuls(text);
  size_t i = 0;
  const size_t n = text.size();
  while (i < n && IsAsciiWhite(text[i])) ++i;

  bool negative = false;
  // A single sign is allowed.
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }

  std::string integerDigits;
  while (i < n) {
    // Commas after the first digit are dropped, so "1,234" reads as 1234 and "1,,2" as 12. A
    // leading comma stops the loop, and ",5" then fails for lack of digits.
    if (IsDigit(text[i])) {
      integerDigits.push_back(text[i]);
    } else if (text[i] == ',' && !integerDigits.empty()) {
      // A group separator only counts after the first digit.
    } else {
      break;
    }
    ++i;
  }
  std::string fractionDigits;
  if (i < n && text[i] == '.') {
    ++i;
    while (i < n && IsDigit(text[i])) fractionDigits.push_back(text[i++]);
  }
  // "5." and ".5" are accepted; a lone "." or "-" is not.
  if (integerDigits.empty() && fractionDigits.empty()) return std::nullopt;

  std::string exponent;
  // In "1e" the "e" is not consumed, so the check that the whole text was read fails.
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    size_t j = i + 1;
    std::string candidate;
    if (j < n && (text[j] == '+' || text[j] == '-')) {
      if (text[j] == '-') candidate.push_back('-');
      ++j;
    }
    size_t digitsStart = j;
    while (j < n && IsDigit(text[j])) candidate.push_back(text[j++]);
    // An "e" without digits is not an exponent; the rest then fails below.
    if (j > digitsStart) {
      exponent = std::move(candidate);
      i = j;
    }
  }
  while (i < n && IsAsciiWhite(text[i])) ++i;
  if (i != n) return std::nullopt;

  // std::from_chars accepts neither '+', commas nor white space, so the number is rebuilt: "
  // +1,000.5E+3 " becomes "1000.5e3".
  std::string canonical;
  if (negative) canonical.push_back('-');
  canonical += integerDigits.empty() ? "0" : integerDigits;
  if (!fractionDigits.empty()) canonical += "." + fractionDigits;
  if (!exponent.empty()) canonical += "e" + exponent;

  double value = 0;
  auto result = std::from_chars(canonical.data(), canonical.data() + canonical.size(), value,
                                std::chars_format::general);
  // The pointer check makes sure from_chars consumed the whole rebuilt text.
  if (result.ec == std::errc() && result.ptr == canonical.data() + canonical.size()) return value;
  if (result.ec != std::errc::result_out_of_range) return std::nullopt;

  // Out of range: decide between overflow and underflow from the position
  // of the first significant digit relative to the decimal point.
  size_t firstNonZero = integerDigits.find_first_not_of('0');
  // The magnitude counts integer digits from the first nonzero one ("00123" gives 3); for a pure
  // fraction it is minus the count of leading fraction zeros ("0.00012" gives -3). For example,
  // "1e400" gives 1 + 400 > 0 and so infinity, while "0.001e-400" gives -2 - 400 and so zero.
  long long magnitude;
  if (firstNonZero != std::string::npos) {
    magnitude = static_cast<long long>(integerDigits.size() - firstNonZero);
  } else {
    size_t inFraction = fractionDigits.find_first_not_of('0');
    // Digits that are all zeros give a zero with the parsed sign.
    if (inFraction == std::string::npos) return negative ? -0.0 : 0.0;
    magnitude = -static_cast<long long>(inFraction);
  }
  bool exponentNegative = !exponent.empty() && exponent[0] == '-';
  // Exponents this far out are beyond any double; saturate instead of overflowing.
  std::string_view exponentDigits(exponent);
  if (exponentNegative) exponentDigits.remove_prefix(1);
  exponentDigits.remove_prefix(
      std::min(exponentDigits.find_first_not_of('0'), exponentDigits.size()));
  long long exponentValue = 0;
  // More than 12 significant exponent digits saturate to 10^12, so neither from_chars nor the sum
  // below can overflow a long long; the sign decides the direction either way.
  if (exponentDigits.size() > 12) {
    exponentValue = 1'000'000'000'000LL;
  } else if (!exponentDigits.empty()) {
    std::from_chars(exponentDigits.data(), exponentDigits.data() + exponentDigits.size(),
                    exponentValue);
  }
  if (exponentNegative) exponentValue = -exponentValue;
  bool overflow = magnitude + exponentValue > 0;
  double inf = std::numeric_limits<double>::infinity();
  if (overflow) return negative ? -inf : inf;
  return negative ? -0.0 : 0.0;
}

std::optional<double> ParseSymbol(std::string_view text) {
  std::string_view t = TrimWhiteSpace(TrimTrailingNuls(text));
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Comparison ignores letter case. "+NaN" and "-NaN" give the same quiet NaN as "NaN".
  if (EqualsIgnoreCaseAscii(t, "Infinity") || EqualsIgnoreCaseAscii(t, "+Infinity")) return inf;
  if (EqualsIgnoreCaseAscii(t, "-Infinity")) return -inf;
  if (EqualsIgnoreCaseAscii(t, "NaN") || EqualsIgnoreCaseAscii(t, "+NaN") ||
      EqualsIgnoreCaseAscii(t, "-NaN")) {
    return nan;
  }
  return std::nullopt;
}

}  // namespace

std::optional<double> TryParseDoubleInvariant(std::string_view text) {
  // Numeric text wins, and the Infinity and NaN words are tried only when the grammar rejects the
  // text.
  if (auto number = ParseNumber(text)) return number;
  return ParseSymbol(text);
}

std::optional<bool> TryParseBooleanInvariant(std::string_view text) {
  std::string_view t = TrimWhiteSpace(TrimTrailingNuls(text));
  if (EqualsIgnoreCaseAscii(t, "true")) return true;
  if (EqualsIgnoreCaseAscii(t, "false")) return false;
  return std::nullopt;
}

int32_t ParseInt32Invariant(std::string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsAsciiWhite(text[begin])) ++begin;
  while (end > begin && IsAsciiWhite(text[end - 1])) --end;
  std::string_view number = text.substr(begin, end - begin);

  bool negative = false;
  if (!number.empty() && (number.front() == '+' || number.front() == '-')) {
    negative = number.front() == '-';
    number.remove_prefix(1);
  }
  if (number.empty() || !std::all_of(number.begin(), number.end(), IsDigit)) {
    // The message quotes the original text, including any white space around it.
    throw FormatException("The input string '" + std::string(text) +
                          "' was not in a correct format.");
  }
  // Accumulate toward the negative side, which holds one value more.
  constexpr int64_t kLimit = static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1;
  int64_t magnitude = 0;
  for (char digit : number) {
    magnitude = magnitude * 10 + (digit - '0');
    // Stopping once past the limit also keeps a long run of digits from overflowing the int64
    // accumulator.
    if (magnitude > kLimit) break;
  }
  // The negative side holds one more value: "-2147483648" gives magnitude kLimit and is accepted,
  // while "2147483648" is an overflow.
  if (magnitude > kLimit || (!negative && magnitude == kLimit)) {
    throw OverflowException("Value was either too large or too small for an Int32.");
  }
  return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

}  // namespace Tarnwick::Core
