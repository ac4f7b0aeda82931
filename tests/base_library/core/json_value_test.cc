#include "base_library/core/json_value.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "base_library/core/byte_order_mark.h"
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

// A quadratic reader takes tens of seconds here; a linear one well under a
// second. The bound is generous enough for sanitizer builds on a loaded machine.
TEST(ParseJsonTest, ReadsAnObjectWithManyMembersInLinearTime) {
  constexpr int kMembers = 200000;
  std::string text = "{";
  for (int i = 0; i < kMembers; ++i) {
    text += "\"member" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  }
  text += "\"member7\":\"again\"}";
  auto started = std::chrono::steady_clock::now();
  JsonValue v = ParseJson(text);
  double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_LT(seconds, 10.0);
  ASSERT_EQ(v.Members().size(), static_cast<size_t>(kMembers));
  EXPECT_EQ(v.Members()[7].first, "member7");
  EXPECT_EQ(v.Members()[7].second.Text(), "again");
  EXPECT_EQ(v.Members()[kMembers - 1].second.Text(), std::to_string(kMembers - 1));
}

TEST(ParseJsonTest, TheLaterOfTwoEqualNamesWinsAtTheFirstPlaceInLargeObjects) {
  // Repeats before and after the object grows past the size where the
  // reader switches from scanning to an index.
  std::string text = "{";
  for (int i = 0; i < 40; ++i) text += "\"m" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  text += R"("m3":"x","m30":"y","m3":"z","M3":"w"})";
  JsonValue v = ParseJson(text);
  ASSERT_EQ(v.Members().size(), 41u);
  EXPECT_EQ(v.Members()[3].second.Text(), "z");
  EXPECT_EQ(v.Members()[30].second.Text(), "y");
  EXPECT_EQ(v.Members()[40].first, "M3");
  EXPECT_EQ(v.Find("m39")->Text(), "39");
}

TEST(ParseJsonTest, NumbersKeepTheirLiteralAsWritten) {
  const char* literals[] = {"-0",
                            "0",
                            "600",
                            "600.0",
                            "1e3",
                            "1E+3",
                            "-1.50",
                            "-0.0",
                            "12345678901234567890123",
                            "18446744073709551615",
                            "-9223372036854775808"};
  for (const char* literal : literals) {
    for (const std::string& text :
         {std::string(literal), " " + std::string(literal) + " ", "[" + std::string(literal) + "]",
          "{\"n\":" + std::string(literal) + "}",
          "[" + std::string(literal) + "," + std::string(literal) + "]"}) {
      JsonValue v = ParseJson(text);
      const JsonValue& number = v.IsArray() ? v.Items().back() : (v.IsObject() ? *v.Find("n") : v);
      EXPECT_EQ(number.Text(), literal) << text;
      EXPECT_TRUE(number.IsNumber()) << text;
    }
  }
}

TEST(ParseJsonTest, ContainersKeepTheirSourceTextOnlyWhenAsked) {
  const std::string text = "{ \"a\" : [ 1 ,\t-0, {\"b\":\"\\u0041\"} ] /* c */, \"e\":{ } }";
  JsonReadOptions options;
  options.allowComments = true;
  EXPECT_EQ(ParseJson(text, options).Find("a")->Text(), "");
  options.keepContainerText = true;
  JsonValue v = ParseJson(text, options);
  EXPECT_EQ(v.Text(), text);
  EXPECT_EQ(v.Find("a")->Text(), "[ 1 ,\t-0, {\"b\":\"\\u0041\"} ]");
  EXPECT_EQ(v.Find("a")->Items()[2].Text(), "{\"b\":\"\\u0041\"}");
  EXPECT_EQ(v.Find("e")->Text(), "{ }");
}

TEST(ParseJsonTest, OneLeadingByteOrderMarkAtMost) {
  const std::string bom = "\xEF\xBB\xBF";
  EXPECT_TRUE(ParseJson(bom + "{}").IsObject());
  EXPECT_TRUE(ParseJson(bom + " [1]").IsArray());
  for (const std::string& text :
       {bom + bom + "{}", bom + " " + bom + "{}", bom, std::string("\xEF\xBB{}"), "{}" + bom}) {
    EXPECT_THROW(ParseJson(text), JsonException) << text;
  }
}

TEST(WithoutUtf8ByteOrderMarkTest, RemovesOneMark) {
  struct Case {
    std::string text;
    std::string expected;
  } cases[] = {
      {"", ""},
      {"{}", "{}"},
      {"\xEF\xBB\xBF{}", "{}"},
      {"\xEF\xBB\xBF\xEF\xBB\xBF{}", "\xEF\xBB\xBF{}"},
      {"\xEF\xBB", "\xEF\xBB"},
      {" \xEF\xBB\xBF", " \xEF\xBB\xBF"},
  };
  for (const auto& c : cases) EXPECT_EQ(WithoutUtf8ByteOrderMark(c.text), c.expected) << c.text;
}

// Records each event of a handler that takes the root and the objects named
// "take" in taken objects.
class RecordingHandler : public JsonObjectHandler {
 public:
  bool StartObject(std::optional<std::string_view> member) override {
    bool take = !member || *member == "take";
    events.push_back("start " + std::string(member.value_or("$")) + (take ? " taken" : ""));
    return take;
  }
  void Member(std::string_view name, JsonValue value) override {
    events.push_back(std::string(name) + "=" +
                     (value.IsObject() || value.IsArray() ? value.ToCompactJson() : value.Text()));
    if (value.IsString() && value.Text() == "stop") throw FormatException("stopped");
  }
  void EndObject() override { events.push_back("end"); }
  std::vector<std::string> events;
};

TEST(ParseJsonHandlerTest, HandsOverMembersAndEndsAsTheyAreRead) {
  RecordingHandler handler;
  JsonValue root = ParseJson(
      R"({"a":1,"take":{"b":"x","take":{},"b":"y"},"keep":{"take":{"c":2}},"a":[3,{"d":4}]})", {},
      handler);
  EXPECT_TRUE(root.IsNull());
  std::vector<std::string> expected = {"start $ taken",
                                       "a=1",
                                       "start take taken",
                                       "b=x",
                                       "start take taken",
                                       "end",
                                       "b=y",
                                       "end",
                                       "start keep",
                                       "keep={\"take\":{\"c\":2}}",
                                       "a=[3,{\"d\":4}]",
                                       "end"};
  EXPECT_EQ(handler.events, expected);
}

TEST(ParseJsonHandlerTest, AHandlerFailureEndsTheReadingBeforeLaterErrors) {
  RecordingHandler handler;
  EXPECT_THROW(ParseJson(R"({"a":"stop","b":)", {}, handler), FormatException);
  EXPECT_EQ(handler.events.back(), "a=stop");
  RecordingHandler scalar;
  EXPECT_EQ(ParseJson("[1]", {}, scalar).Items().size(), 1u);
  EXPECT_TRUE(scalar.events.empty());
  RecordingHandler deep;
  std::string nested = "{\"take\":";
  for (int i = 0; i < 63; ++i) nested += "[";
  EXPECT_THROW(ParseJson(nested, {}, deep), JsonException);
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
