/*
 * Pins down three text parsers. TryParseDoubleInvariant and TryParseBooleanInvariant report
 * failure as an empty optional. ParseInt32Invariant throws instead: FormatException for malformed
 * text and OverflowException for numbers outside int32. Each test walks a table of inputs and
 * their outcomes, and streams the input into any failure message.
 */
#include "base_library/core/invariant_parse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <typeinfo>

#include "base_library/core/exception.h"

using namespace std::string_literals;

namespace Tarnwick::Core {
namespace {

// Commas are dropped anywhere in the integer part once a digit has come, even doubled or last, so
// 1,,0,00.5 is 1000.5. Trailing NUL bytes are ignored. Magnitudes past the double range become
// infinity or zero rather than failing.
TEST(TryParseDoubleInvariant, AcceptsTheInvariantFloatGrammar) {
  struct Case {
    std::string text;
    double expected;
  } cases[] = {
      {"120", 120},
      {"600.0", 600},
      {"1e3", 1000},
      {"1E+3", 1000},
      {"2.5e-1", 0.25},
      {"1,000", 1000},
      {"1,,0,00.5", 1000.5},
      {"1,000,", 1000},  // a separator may end the integer part
      {"-2.5", -2.5},
      {"+7", 7},
      {".5", 0.5},
      {"5.", 5},
      {"  42\t\n", 42},
      {"3\0\0"s, 3},
      {"0001", 1},
      {"1e400", std::numeric_limits<double>::infinity()},
      {"-1e400", -std::numeric_limits<double>::infinity()},
      {"1e-400", 0},
      {"123456789012345678901234567890", 1.2345678901234568e29},
  };
  for (const Case& c : cases) {
    std::optional<double> value = TryParseDoubleInvariant(c.text);
    ASSERT_TRUE(value.has_value()) << c.text;
    // This is exact equality: each expected value is the double nearest the text, so the 30-digit
    // row checks rounding and not just magnitude.
    EXPECT_EQ(*value, c.expected) << c.text;
  }
}

TEST(TryParseDoubleInvariant, AcceptsTheSymbolsInAnyLetterCase) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* text;
    double expected;  // NaN stands for not-a-number
  } cases[] = {
      {"Infinity", inf},   {"infinity", inf},   {" +INFINITY ", inf},
      {"-Infinity", -inf}, {"-infinity", -inf}, {"NaN", NAN},
      {"nan", NAN},        {" -NaN", NAN},      {"+nan", NAN},
  };
  for (const Case& c : cases) {
    std::optional<double> value = TryParseDoubleInvariant(c.text);
    ASSERT_TRUE(value.has_value()) << c.text;
    // NaN compares unequal to itself, so NaN rows are checked with isnan instead of EXPECT_EQ.
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(*value)) << c.text;
    } else {
      EXPECT_EQ(*value, c.expected) << c.text;
    }
  }
}

// These rows mark the grammar's edges. A comma may not lead or sit in the fraction, Inf is not a
// short form of Infinity, and an exponent needs digits.
TEST(TryParseDoubleInvariant, RejectsEverythingElse) {
  const char* cases[] = {
      "",     " ",     "abc", ",1",  "1.2.3", "1e",   "1e+", "- 1",  "1 000", "1,000.5,0",
      "0x10", "1_000", "1-",  "(1)", "$1",    "1.5e", "∞",   "Inf",  "+-1",   "1,5e2e1",
      "nan1", "e5",    ".",   "-.",  "1d",    "1f",   "١٢",  "1.0.", "--1",
  };
  for (const char* text : cases) {
    EXPECT_FALSE(TryParseDoubleInvariant(text).has_value()) << "'" << text << "'";
  }
}

// Only the two words are accepted, in any letter case, with white space or trailing NUL bytes
// around them. Digits and yes are rejected.
TEST(TryParseBooleanInvariant, AcceptsTrueAndFalseInAnyLetterCase) {
  struct Case {
    std::string text;
    std::optional<bool> expected;
  } cases[] = {
      {"true", true},       {"True", true},    {" TRUE ", true}, {"false", false}, {"FaLsE", false},
      {"\tfalse\n", false}, {"true\0"s, true}, {"yes", {}},      {"1", {}},        {"", {}},
      {"truee", {}},        {"t rue", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TryParseBooleanInvariant(c.text), c.expected) << "'" << c.text << "'";
  }
}

TEST(ParseInt32Invariant, AcceptsSignedDecimalIntegersWithWhiteSpaceAround) {
  struct Case {
    std::string text;
    int32_t expected;
  } cases[] = {
      {"45", 45},
      {" +45 ", 45},
      {"\t\n\v\f\r-45\r\n", -45},
      {"0", 0},
      {"-0", 0},
      {"00000000000000000007", 7},
      {"2147483647", 2147483647},
      {"-2147483648", std::numeric_limits<int32_t>::min()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseInt32Invariant(c.text), c.expected) << c.text;
  }
}

// Unlike the double parser, a trailing NUL byte here is a format error. So are a lone sign, any
// separator, an exponent and a fraction.
TEST(ParseInt32Invariant, OtherFormsFailWithTheFormatMessage) {
  const std::string texts[] = {"",    " ",    "+",   "-",   "4 5",      "45.0",  "4,500",
                               "1e3", "0x10", "ten", "+-1", "\u00a045", "45\0"s, "\xd9\xa5"};
  for (const std::string& text : texts) {
    try {
      ParseInt32Invariant(text);
      ADD_FAILURE() << text;
    } catch (const FormatException& e) {
      // typeid equality requires the thrown object to be exactly FormatException, since the catch
      // alone would also take a type derived from it.
      EXPECT_EQ(typeid(e), typeid(FormatException)) << text;
      EXPECT_EQ(e.Message(), "The input string '" + text + "' was not in a correct format.");
    }
  }
}

// Each text is a well-formed integer beyond the int32 limits, so the error is overflow rather than
// format.
TEST(ParseInt32Invariant, NumbersOutsideTheRangeOverflow) {
  const char* texts[] = {"2147483648", "-2147483649", "12345678901", "-99999999999999999999999"};
  for (const char* text : texts) {
    EXPECT_THROW(ParseInt32Invariant(text), OverflowException) << text;
  }
}

}  // namespace
}  // namespace Tarnwick::Core
