#include "base_library/core/json_value.h"

#include <gtest/gtest.h>

#include "base_library/core/exception.h"

namespace Tarnwick::Core {
namespace {

std::string Nested(int depth) {
  return std::string(static_cast<size_t>(depth), '[') +
         std::string(static_cast<size_t>(depth), ']');
}

TEST(ParseJsonTest, AcceptsOneValueWithWhiteSpaceAround) {
  struct Case {
    const char* text;
    JsonValue::Kind kind;
  } cases[] = {
      {" {} ", JsonValue::Kind::kObject},   {"\n[1]\t", JsonValue::Kind::kArray},
      {"null", JsonValue::Kind::kNull},     {"\"s\"", JsonValue::Kind::kString},
      {"-1.5e3", JsonValue::Kind::kNumber}, {"false", JsonValue::Kind::kBoolean},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseJson(c.text).kind(), c.kind) << c.text;
}

TEST(ParseJsonTest, RejectsMalformedText) {
  const char* cases[] = {
      "",
      "   ",
      "{",
      "{} {}",
      "{\"a\":1,}",
      "[1,2,]",
      "{\"a\":1 // note\n}",
      "/* note */ {}",
      "{'a':1}",
      "{\"a\":01}",
      "{\"a\":NaN}",
      "nul",
  };
  for (const char* text : cases) EXPECT_THROW(ParseJson(text), JsonException) << text;
}

TEST(ParseJsonTest, CommentsOnlyWhenAllowed) {
  JsonReadOptions options;
  options.allowComments = true;
  JsonValue v = ParseJson("/* a */ {\"a\": 1 // b\n}", options);
  ASSERT_NE(v.Find("a"), nullptr);
  EXPECT_EQ(v.Find("a")->AsInt64(), 1);
  EXPECT_THROW(ParseJson("{\"a\":1,}", options), JsonException);
}

TEST(ParseJsonTest, LimitsNestingToSixtyFourLevels) {
  EXPECT_NO_THROW(ParseJson(Nested(64)));
  EXPECT_THROW(ParseJson(Nested(65)), JsonException);
  EXPECT_NO_THROW(ParseJson("{\"skipped\":" + Nested(63) + "}"));
  EXPECT_THROW(ParseJson("{\"skipped\":" + Nested(64) + "}"), JsonException);
  try {
    ParseJson(Nested(65));
  } catch (const JsonException& e) {
    EXPECT_EQ(e.Message(), "The maximum configured depth of 64 has been exceeded.");
  }
}

TEST(ParseJsonTest, KeepsMemberOrderAndTheLaterOfTwoEqualNames) {
  JsonValue v = ParseJson(R"({"b":1,"a":2,"b":3,"keyId":"x","KeyId":"y"})");
  ASSERT_EQ(v.Members().size(), 4u);
  EXPECT_EQ(v.Members()[0].first, "b");
  EXPECT_EQ(v.Members()[0].second.Text(), "3");
  EXPECT_EQ(v.Members()[1].first, "a");
  EXPECT_EQ(v.Find("keyId")->Text(), "x");
  EXPECT_EQ(v.Find("KeyId")->Text(), "y");
  EXPECT_EQ(v.Find("keyid"), nullptr);
}

TEST(ParseJsonTest, DecodesStringEscapes) {
  JsonValue v = ParseJson(R"(["a\u002Bb", "\u0027\n\"", "\uD83D\uDE00", "\u00e9"])");
  EXPECT_EQ(v.Items()[0].Text(), "a+b");
  EXPECT_EQ(v.Items()[1].Text(), "'\n\"");
  EXPECT_EQ(v.Items()[2].Text(), "\xF0\x9F\x98\x80");
  EXPECT_EQ(v.Items()[3].Text(), "\xC3\xA9");
}

TEST(JsonValueTest, IntegersOnlyWithoutFractionOrExponent) {
  struct Case {
    const char* literal;
    std::optional<int64_t> expected;
  } cases[] = {
      {"42", 42},
      {"-7", -7},
      {"0", 0},
      {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", std::nullopt},
      {"4.0", std::nullopt},
      {"4e0", std::nullopt},
      {"1.5", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseJson(c.literal).AsInt64(), c.expected) << c.literal;
  }
}

TEST(JsonValueTest, CompactFormKeepsNumberLiteralsAndEscapes) {
  JsonValue v = ParseJson(R"({ "n": 1.50, "s": "a+<b>", "l": [ true, null ] })");
  EXPECT_EQ(v.ToCompactJson(), R"({"n":1.50,"s":"a\u002B\u003Cb\u003E","l":[true,null]})");
}

}  // namespace
}  // namespace Tarnwick::Core

TEST(ParseJsonErrors, NeverQuoteTheTextRead) {
  // An unterminated string holding a secret must not reappear in the message.
  const char* inputs[] = {R"({"pluginConfig":{"ApiToken":"s3cr3t-token)",
                          R"({"ApiToken":"s3cr3t-token" x})", R"(s3cr3t-token)"};
  for (const char* input : inputs) {
    try {
      Tarnwick::Core::ParseJson(input);
      FAIL() << "parsed: " << input;
    } catch (const Tarnwick::Core::JsonException& e) {
      EXPECT_EQ(std::string(e.what()).find("s3cr3t"), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("line 1"), std::string::npos) << e.what();
    }
  }
}
