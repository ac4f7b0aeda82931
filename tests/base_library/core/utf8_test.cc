#include "base_library/core/utf8.h"

#include <gtest/gtest.h>

#include <string>

#include "base_library/core/json_writer.h"
#include "base_library/core/text.h"

namespace Tarnwick::Core {
namespace {

// U+FFFD as UTF-8.
#define R "\xEF\xBF\xBD"

TEST(Utf8Test, OneReplacementPerMaximalIllFormedSubpart) {
  struct Case {
    const char* name;
    std::string input;
    std::string expected;
  } cases[] = {
      {"ascii and well-formed sequences stay",
       "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF",
       "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF"},
      {"a real replacement character stays", R, R},
      {"truncated three-byte sequence before ascii",
       "\xE2\x82"
       "b",
       R "b"},
      {"truncated three-byte sequence at the end", "a\xE2\x82", "a" R},
      {"truncated four-byte sequences",
       "\xF0\x9F\x98"
       "x\xF0\x9F"
       "y\xF0",
       R "x" R "y" R},
      {"lead byte followed by a lead byte", "\xE2\xC3\xA9", R "\xC3\xA9"},
      // The example of the Unicode Standard's U+FFFD substitution practice.
      {"standard's example", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
       "a" R R R "b" R "c" R R "d"},
      {"surrogate", "\xED\xA0\x80", R R R},
      {"low surrogate", "\xED\xBF\xBF", R R R},
      {"last code point before the surrogates", "\xED\x9F\xBF", "\xED\x9F\xBF"},
      {"two-byte overlong", "\xC0\xAF", R R},
      {"C1 overlong", "\xC1\xBF", R R},
      {"three-byte overlong", "\xE0\x80\xAF", R R R},
      {"four-byte overlong", "\xF0\x80\x80\xAF", R R R R},
      {"past U+10FFFF", "\xF4\x90\x80\x80", R R R R},
      {"F4 90 alone", "\xF4\x90", R R},
      {"lead bytes F5 to FF", "\xF5\xF8\xFC\xFE\xFF", R R R R R},
      {"F5 with continuations", "\xF5\x80\x80\x80", R R R R},
      {"lone continuation bytes",
       "\x80\xBF"
       "a\x80",
       R R "a" R},
      {"truncated sequence ended by a continuation too many", "\xE2\x82\xAC\x80", "\xE2\x82\xAC" R},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SanitizeUtf8(c.input), c.expected) << c.name;
  }
}

TEST(Utf8Test, DecodeConsumesTheWholeSubpart) {
  std::string text =
      "\xE2\x82"
      "b";
  size_t pos = 0;
  EXPECT_EQ(DecodeUtf8(text, pos), 0xFFFDu);
  EXPECT_EQ(pos, 2u);
  EXPECT_EQ(DecodeUtf8(text, pos), static_cast<uint32_t>('b'));
  EXPECT_EQ(pos, 3u);
}

TEST(Utf8Test, JsonStringsAndLowerCaseFollowTheSameSubparts) {
  JsonWriter w;
  w.String(
      "\xE2\x82"
      "b");
  EXPECT_EQ(w.str(), "\"\\uFFFDb\"");
  // Lower-casing keeps undecodable bytes as they are, the whole subpart.
  EXPECT_EQ(ToLowerInvariant("A\xE2\x82"
                             "B\xEF\xBF\xBD"),
            "a\xE2\x82"
            "b\xEF\xBF\xBD");
}

}  // namespace
}  // namespace Tarnwick::Core
