#include "base_library/core/json_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base_library/core/exception.h"

namespace Tarnwick::Core {
namespace {

TEST(EscapeJsonStringTest, WritesTheConservativeDefaultEscaping) {
  struct Case {
    const char* name;
    std::string input;
    std::string expected;
  } cases[] = {
      {"plain ASCII stays", "abc XYZ 019 ~!#$%()*,-./:;=?@[]^_{|}",
       "abc XYZ 019 ~!#$%()*,-./:;=?@[]^_{|}"},
      {"plus in Base64", "ab+c/d==", "ab\\u002Bc/d=="},
      {"apostrophe", "'x'", "\\u0027x\\u0027"},
      {"angle brackets", "<a>", "\\u003Ca\\u003E"},
      {"ampersand", "a&b", "a\\u0026b"},
      {"backquote", "`", "\\u0060"},
      {"double quote", "\"", "\\u0022"},
      {"backslash", "\\", "\\\\"},
      {"short control forms", "\b\t\n\f\r", "\\b\\t\\n\\f\\r"},
      {"other control characters", std::string("\x01\x1F", 2), "\\u0001\\u001F"},
      {"NUL", std::string("\0", 1), "\\u0000"},
      {"DEL", "\x7F", "\\u007F"},
      {"Latin-1 letter", "\xC3\xA9", "\\u00E9"},
      {"BMP character, upper-case hex", "\xE2\x82\xAC", "\\u20AC"},
      {"outside the BMP as a surrogate pair", "\xF0\x9F\x98\x80", "\\uD83D\\uDE00"},
      {"highest code point", "\xF4\x8F\xBF\xBF", "\\uDBFF\\uDFFF"},
      {"invalid UTF-8 becomes U+FFFD",
       "a\xFF"
       "b",
       "a\\uFFFDb"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EscapeJsonString(c.input), c.expected) << c.name;
  }
}

TEST(JsonWriterTest, CompactLayoutHasNoWhiteSpace) {
  JsonWriter w;
  w.StartObject();
  w.Key("a").Int(1);
  w.Key("b").StartArray().String("x").Null().Bool(true).EndArray();
  w.Key("c").StartObject().EndObject();
  w.Key("d+").String("+");
  w.EndObject();
  EXPECT_EQ(w.str(), R"({"a":1,"b":["x",null,true],"c":{},"d\u002B":"\u002B"})");
}

TEST(JsonWriterTest, IndentedLayoutUsesTwoSpacesAndNoTrailingLineBreak) {
  JsonWriter w(JsonWriter::Layout::kIndented);
  w.StartObject();
  w.Key("name").String("n");
  w.Key("list").StartArray().String("1.0").String("2.0").EndArray();
  w.Key("empty").StartArray().EndArray();
  w.Key("nested").StartObject().Key("k").Int(-5).EndObject();
  w.Key("none").StartObject().EndObject();
  w.EndObject();
  EXPECT_EQ(w.str(),
            "{\n"
            "  \"name\": \"n\",\n"
            "  \"list\": [\n"
            "    \"1.0\",\n"
            "    \"2.0\"\n"
            "  ],\n"
            "  \"empty\": [],\n"
            "  \"nested\": {\n"
            "    \"k\": -5\n"
            "  },\n"
            "  \"none\": {}\n"
            "}");
}

TEST(JsonWriterTest, IndentedLayoutTakesTheGivenLineBreak) {
  JsonWriter w(JsonWriter::Layout::kIndented, "\r\n");
  w.StartObject().Key("a").Int(1).Key("b").Int(2).EndObject();
  EXPECT_EQ(w.str(), "{\r\n  \"a\": 1,\r\n  \"b\": 2\r\n}");
}

TEST(JsonWriterTest, WritesNumbersInShortestRoundTripForm) {
  struct Case {
    double value;
    const char* expected;
  } cases[] = {{600, "600"},
               {30, "30"},
               {2.5, "2.5"},
               {0.5, "0.5"},
               {0.1, "0.1"},
               {-0.5, "-0.5"},
               {0.0, "0"},
               {-0.0, "-0"},
               {100000, "100000"},
               {3000000, "3000000"},
               {-3000000, "-3000000"},
               {123456789.125, "123456789.125"},
               {1e14, "100000000000000"},
               {999999999999999, "999999999999999"},
               {1e15, "1E+15"},
               {-1e15, "-1E+15"},
               {1e16, "1E+16"},
               {1.25e16, "1.25E+16"},
               {1e21, "1E+21"},
               {1.7976931348623157e308, "1.7976931348623157E+308"},
               {0.0001, "0.0001"},
               {0.00012, "0.00012"},
               {0.00001, "1E-05"},
               {-0.00001, "-1E-05"},
               {1.5e-7, "1.5E-07"},
               {5e-324, "5E-324"},
               {0.30000000000000004, "0.30000000000000004"}};
  for (const auto& c : cases) {
    JsonWriter w;
    w.Double(c.value);
    EXPECT_EQ(w.str(), c.expected);
  }
}

TEST(JsonWriterTest, TextFormNamesTheNumbersJsonCannotHold) {
  EXPECT_EQ(FormatDouble(std::nan("")), "NaN");
  EXPECT_EQ(FormatDouble(std::numeric_limits<double>::infinity()), "Infinity");
  EXPECT_EQ(FormatDouble(-std::numeric_limits<double>::infinity()), "-Infinity");
}

TEST(JsonWriterTest, RefusesNumbersThatJsonCannotHold) {
  for (double value : {std::nan(""), std::numeric_limits<double>::infinity(),
                       -std::numeric_limits<double>::infinity()}) {
    JsonWriter w;
    EXPECT_THROW(w.Double(value), ArgumentException);
    EXPECT_EQ(w.str(), "");
  }
}

TEST(JsonWriterTest, UnescapedStringAndRawAreWrittenAsGiven) {
  JsonWriter w;
  w.StartArray().UnescapedString("a+b/c=").Raw(R"({"x":1})").EndArray();
  EXPECT_EQ(w.str(), R"(["a+b/c=",{"x":1}])");
}

}  // namespace
}  // namespace Tarnwick::Core
