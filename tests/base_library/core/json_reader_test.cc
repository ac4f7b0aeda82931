/*
 * Checks ParseJson and JsonValue against a fixed grammar and, through differential runs, against
 * the nlohmann parser. The tests cover which texts are accepted, how members, numbers and strings
 * are kept, how errors are worded and placed, and how reading time grows for large objects.
 * ExpectReadLikeTheLibrary is the shared oracle: it runs both parsers on one text, requires them
 * to agree on acceptance, and compares accepted values with SameValue, which walks both trees by
 * kind. RecordingHandler logs the callbacks of the handler overload of ParseJson.
 */
#include "base_library/core/json_reader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base_library/core/byte_order_mark.h"
#include "base_library/core/exception.h"
#include "tests/support/colliding_names.h"
#include "tests/support/growth.h"

namespace Tarnwick::Core {
namespace {

// Returns depth opening brackets followed by as many closing ones. For example, Nested(3) is
// [[[]]], an array nesting three levels deep.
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

// Each row breaks one rule: no value, two values, a trailing comma, a comment while comments are
// off, single quotes, a leading zero, or a literal the grammar lacks.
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

// allowComments admits block and line comments and nothing else, so a trailing comma still fails.
TEST(ParseJsonTest, CommentsOnlyWhenAllowed) {
  JsonReadOptions options;
  options.allowComments = true;
  JsonValue v = ParseJson("/* a */ {\"a\": 1 // b\n}", options);
  ASSERT_NE(v.Find("a"), nullptr);
  EXPECT_EQ(v.Find("a")->AsInt64(), 1);
  EXPECT_THROW(ParseJson("{\"a\":1,}", options), JsonException);
}

// The enclosing object counts as a level. An object holding Nested(63) is 64 deep and passes,
// while one holding Nested(64) is 65 deep and fails.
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

// The duplicate b takes the later value 3 but keeps its first place at index 0, so five members
// read give four. Names match byte for byte, so keyId and KeyId are two members and keyid finds
// none.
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

// A surrogate pair is joined into one four-byte UTF-8 sequence, and the other escapes become their
// UTF-8 bytes.
TEST(ParseJsonTest, DecodesStringEscapes) {
  JsonValue v = ParseJson(R"(["a\u002Bb", "\u0027\n\"", "\uD83D\uDE00", "\u00e9"])");
  EXPECT_EQ(v.Items()[0].Text(), "a+b");
  EXPECT_EQ(v.Items()[1].Text(), "'\n\"");
  EXPECT_EQ(v.Items()[2].Text(), "\xF0\x9F\x98\x80");
  EXPECT_EQ(v.Items()[3].Text(), "\xC3\xA9");
}

// AsInt64 answers only for a literal with no fraction or exponent that fits in int64. So 4.0 gives
// nullopt although its value is integral, and 9223372036854775808 is one past the maximum.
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

// An object of `members` members "member0".."member<n-1>" with their index
// as value, then "member7" again.
std::string ObjectWithManyMembers(int members) {
  // For members = 3 this builds {"member0":0,"member1":1,"member2":2,"member7":"again"}. With more
  // than seven members the last entry repeats member7, which then keeps index 7 and takes the
  // later value.
  std::string text = "{";
  for (int i = 0; i < members; ++i) {
    text += "\"member" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  }
  return text + "\"member7\":\"again\"}";
}

// Reading sixteen times the members takes about sixteen to twenty times as
// long (the index of names adds a logarithm); a reader that scans the
// earlier members for each new one takes about 256 times.
TEST(ParseJsonTest, ReadsAnObjectWithManyMembersInLinearTime) {
  // Small enough for the processor's caches to hold both objects, so that a
  // member costs about the same in both; many runs, as each is short.
  constexpr int kMembers = 1000;
  constexpr int kLargeMembers = Testing::kSizeFactor * kMembers;
  Testing::KeepFreedMemory();
  // Both texts are built once, outside the timed part, and reused for every run.
  const std::string small = ObjectWithManyMembers(kMembers);
  const std::string large = ObjectWithManyMembers(kLargeMembers);
  // Times only ParseJson on this thread's CPU clock; the checks that follow lie outside the
  // measured span.
  auto cost = [](const std::string& text, int members) {
    const auto started = Testing::ThreadCpuTime();
    JsonValue v = ParseJson(text);
    const auto spent = Testing::ThreadCpuTime() - started;
    EXPECT_EQ(v.Members().size(), static_cast<size_t>(members));
    // Indexes only when the count is right, so a wrong count gives one failure instead of an
    // out-of-range access.
    if (v.Members().size() == static_cast<size_t>(members)) {
      EXPECT_EQ(v.Members()[7].first, "member7");
      EXPECT_EQ(v.Members()[7].second.Text(), "again");
      EXPECT_EQ(v.Members()[members - 1].second.Text(), std::to_string(members - 1));
    }
    return spent;
  };
  // The ratio of the large cost to the small one must stay below a limit set between the n log n
  // and quadratic growths for Testing::kSizeFactor times the members.
  const Testing::Growth growth = Testing::CompareCosts(
      31, [&] { return cost(small, kMembers); }, [&] { return cost(large, kLargeMembers); });
  EXPECT_LT(growth.ratio, Testing::kLinearithmicVersusQuadraticLimit) << growth;
}

// Trace of the built text: names[3] comes first and sets index 0 to w, and names[0..2] take
// indexes 1 to 3. The repeat of names[3] keeps index 0, so names[k] for k ≥ 4 sits at k. The later
// names[30] and names[3] only replace values, and names[40] is new at index 40, giving 41 members.
TEST(ParseJsonTest, TheLaterOfTwoEqualNamesWinsAtTheFirstPlaceInLargeObjects) {
  std::vector<std::string> plain;
  for (int i = 0; i < 41; ++i) plain.push_back(std::string("m").append(std::to_string(i)));
  struct Case {
    const char* name;
    std::vector<std::string> names;  // forty in the object, then one absent
  } cases[] = {
      {"distinct names", plain},
      {"names of one string hash", Testing::NamesOfOneStringHash(41)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Repeats before and after the object grows past the size where the
    // reader switches from scanning to an index.
    std::string text = "{\"" + c.names[3] + "\":\"w\",";
    for (size_t i = 0; i < 40; ++i) text += "\"" + c.names[i] + "\":" + std::to_string(i) + ",";
    text += "\"" + c.names[3] + "\":\"x\",\"" + c.names[30] + "\":\"y\",\"" + c.names[3] +
            "\":\"z\",\"" + c.names[40] + "\":\"v\"}";
    JsonValue v = ParseJson(text);
    ASSERT_EQ(v.Members().size(), 41u);
    EXPECT_EQ(v.Members()[0].first, c.names[3]);
    EXPECT_EQ(v.Members()[0].second.Text(), "z");
    EXPECT_EQ(v.Members()[3].first, c.names[2]);
    EXPECT_EQ(v.Members()[30].second.Text(), "y");
    EXPECT_EQ(v.Members()[39].first, c.names[39]);
    EXPECT_EQ(v.Members()[40].first, c.names[40]);
    EXPECT_EQ(v.Find(c.names[40])->Text(), "v");
    EXPECT_EQ(v.Find(c.names[39])->Text(), "39");
  }
}

// Names chosen to share one string hash: when large objects found repeated
// names through a hash table keyed with the standard library's string hash
// (whose seed is fixed), such members made reading quadratic, about 256 times
// the work for 16 times the members. An index that stays O(n log n) takes
// about 20.
TEST(ParseJsonTest, ReadsMembersWhoseNamesShareOneHashInLinearithmicTime) {
  constexpr size_t kMembers = 2000;
  constexpr size_t kLargeMembers = Testing::kSizeFactor * kMembers;
  const std::vector<std::string> names = Testing::NamesOfOneStringHash(kLargeMembers);
  // Asserts the premise: without a shared std::hash value among the names, the test would time an
  // ordinary input.
  const size_t hash = std::hash<std::string>{}(names[0]);
  for (const std::string& name : names) ASSERT_EQ(std::hash<std::string>{}(name), hash);
  auto object = [&](size_t count) {
    std::string text = "{";
    for (size_t i = 0; i < count; ++i) text += "\"" + names[i] + "\":" + std::to_string(i) + ",";
    // Replaces the trailing comma with the closing brace. This needs count ≥ 1, since with none
    // the lone { would become }.
    text.back() = '}';
    return text;
  };
  Testing::KeepFreedMemory();
  const std::string small = object(kMembers);
  const std::string large = object(kLargeMembers);
  auto cost = [](const std::string& text, size_t members) {
    const auto started = Testing::ThreadCpuTime();
    const size_t read = ParseJson(text).Members().size();
    const auto spent = Testing::ThreadCpuTime() - started;
    EXPECT_EQ(read, members);
    return spent;
  };
  const Testing::Growth growth = Testing::CompareCosts(
      11, [&] { return cost(small, kMembers); }, [&] { return cost(large, kLargeMembers); });
  EXPECT_LT(growth.ratio, Testing::kLinearithmicVersusQuadraticLimit) << growth;
}

// Literals beyond int64 and uint64, negative zero and trailing fraction zeros must come back from
// Text() byte for byte. Each is tried in five contexts: bare, padded, in an array, as an object
// member, and as the second array item after a comma.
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
  // The texts are built by appending: g++ 12 at -O3 warns falsely (-Wrestrict)
  // about the same concatenations written with operator+.
  auto around = [](std::string_view before, const char* literal, std::string_view after) {
    std::string text(before);
    text.append(literal).append(after);
    return text;
  };
  for (const char* literal : literals) {
    // pair is [lit,lit so that around("", pair, "]") yields [lit,lit], the literal following
    // another value and a comma.
    const std::string pair = around("[", literal, ",") + literal;
    for (const std::string& text :
         {around("", literal, ""), around(" ", literal, " "), around("[", literal, "]"),
          around("{\"n\":", literal, "}"), around("", pair.c_str(), "]")}) {
      JsonValue v = ParseJson(text);
      // Picks the literal out of each context: the last array item, member n of an object, or
      // otherwise the root itself.
      const JsonValue& number = v.IsArray() ? v.Items().back() : (v.IsObject() ? *v.Find("n") : v);
      EXPECT_EQ(number.Text(), literal) << text;
      EXPECT_TRUE(number.IsNumber()) << text;
    }
  }
}

// A mark is accepted only as the very first three bytes. A second mark, one after white space, a
// mark with no value after it, a truncated mark and one after the value all fail.
TEST(ParseJsonTest, OneLeadingByteOrderMarkAtMost) {
  const std::string bom = "\xEF\xBB\xBF";
  EXPECT_TRUE(ParseJson(bom + "{}").IsObject());
  EXPECT_TRUE(ParseJson(bom + " [1]").IsArray());
  for (const std::string& text :
       {bom + bom + "{}", bom + " " + bom + "{}", bom, std::string("\xEF\xBB{}"), "{}" + bom}) {
    EXPECT_THROW(ParseJson(text), JsonException) << text;
  }
}

// Only one complete mark at the start is removed; a truncated mark, or one after a space, is left
// as it is.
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
  // member is empty only for the root, which is logged as $. Returning true makes the reader hand
  // this object's members to Member one by one. Returning false makes the object arrive whole as
  // the value of its enclosing member.
  bool StartObject(std::optional<std::string_view> member) override {
    bool take = !member || *member == "take";
    events.push_back("start " + std::string(member.value_or("$")) + (take ? " taken" : ""));
    return take;
  }
  void Member(std::string_view name, JsonValue value) override {
    events.push_back(std::string(name) + "=" +
                     (value.IsObject() || value.IsArray() ? value.ToCompactJson() : value.Text()));
    // Throwing from a callback lets the next test check that the exception leaves ParseJson
    // unchanged and stops the reading.
    if (value.IsString() && value.Text() == "stop") throw FormatException("stopped");
  }
  void EndObject() override { events.push_back("end"); }
  std::vector<std::string> events;
};

// Trace: the root and each take object inside a taken one are taken, so their members arrive one
// by one and the duplicates b and a are each reported. keep is refused, so its inner take gets no
// start and keep arrives whole. Arrays never start objects, not even {"d":4} inside one. A taken
// root leaves a null return value.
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

// The stop value throws before the reader reaches the cut-off text, so a FormatException comes out
// rather than a JsonException. An array root calls no handler method at all. An object with 63
// arrays cut off mid-text still fails as JSON.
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

// Whether `ours` is what the nlohmann parser reads from the same text (its
// objects are sorted maps that keep the later of two equal names, too).
bool SameValue(const JsonValue& ours, const nlohmann::json& theirs) {
  // Numbers are compared in the form nlohmann chose: unsigned first, since it stores non-negative
  // integers as unsigned, then signed, else as doubles with our literal converted by strtod.
  // Objects need equal sizes and every name found.
  switch (ours.kind()) {
    case JsonValue::Kind::kNull:
      return theirs.is_null();
    case JsonValue::Kind::kBoolean:
      return theirs.is_boolean() && theirs.get<bool>() == ours.BooleanValue();
    case JsonValue::Kind::kNumber:
      if (theirs.is_number_unsigned()) return ours.AsUInt64() == theirs.get<uint64_t>();
      if (theirs.is_number_integer()) return ours.AsInt64() == theirs.get<int64_t>();
      return theirs.is_number_float() &&
             std::strtod(ours.Text().c_str(), nullptr) == theirs.get<double>();
    case JsonValue::Kind::kString:
      return theirs.is_string() && theirs.get_ref<const std::string&>() == ours.Text();
    case JsonValue::Kind::kArray:
      if (!theirs.is_array() || theirs.size() != ours.Items().size()) return false;
      for (size_t i = 0; i < ours.Items().size(); ++i) {
        if (!SameValue(ours.Items()[i], theirs[i])) return false;
      }
      return true;
    case JsonValue::Kind::kObject:
      if (!theirs.is_object() || theirs.size() != ours.Members().size()) return false;
      for (const auto& [name, value] : ours.Members()) {
        auto it = theirs.find(name);
        if (it == theirs.end() || !SameValue(value, *it)) return false;
      }
      return true;
  }
  // Reached only for a kind value outside the enumerators handled above.
  return false;
}

// Makes bytes outside printable ASCII visible in failure output; for example, a newline byte
// becomes the four characters \x0A.
std::string Printable(std::string_view text) {
  std::string out;
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      out += c;
    } else {
      static const char kHex[] = "0123456789ABCDEF";
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
  return out;
}

// The reader and the parser that words its errors must accept exactly the
// same texts, and the reader must read what that parser reads.
void ExpectReadLikeTheLibrary(const std::string& text, bool comments) {
  JsonReadOptions options;
  options.allowComments = comments;
  // A depth of 1000 keeps our nesting limit from rejecting texts the library takes, so only
  // grammar differences show.
  options.maxDepth = 1000;
  std::optional<JsonValue> ours;
  try {
    // A JsonException leaves ours empty, which stands for rejection in the comparison below.
    ours = ParseJson(text, options);
  } catch (const JsonException&) {
  }
  // The third argument of accept and the fourth of parse make nlohmann skip comments, matching
  // allowComments.
  bool theirs = nlohmann::json::accept(text.begin(), text.end(), comments);
  ASSERT_EQ(ours.has_value(), theirs) << Printable(text) << (comments ? " (comments allowed)" : "");
  if (ours) {
    EXPECT_TRUE(SameValue(*ours, nlohmann::json::parse(text, nullptr, true, comments)))
        << Printable(text);
  }
}

TEST(ParseJsonTest, AcceptsWhatTheLibraryParserAccepts) {
  const std::string digits400(400, '7');
  // Rows holding NUL bytes are built with explicit lengths, since a C string would end at the
  // first NUL. The last row is split into two literals so that the 1 is not taken into the
  // preceding hex escape.
  const std::string cases[] = {
      std::string("{}\0xyz", 6),
      std::string("\0", 1),
      std::string("[1\0]", 4),
      std::string("// c\0{}", 7),
      std::string("/* \0 */{}", 10),
      std::string("\"a\0\"", 4),
      std::string("1 \0 x", 6),
      "1e400",
      "-1e400",
      "1e-400",
      "1.5E+308",
      "1.8E308",
      digits400,
      "-" + digits400,
      "0." + digits400,
      "18446744073709551615",
      "18446744073709551616",
      "-9223372036854775808",
      "-9223372036854775809",
      "-0",
      "-",
      "-01",
      "01",
      "1.",
      ".5",
      "1e",
      "1e+",
      "1E-0",
      "+1",
      "tru",
      "nulll",
      "truex",
      " \t\n\r1 \t\n\r",
      "\f1",
      "\v1",
      R"(["\uD800"])",
      R"(["\uD800\u0041"])",
      R"(["\uD800\\"])",
      R"(["\uDC00"])",
      R"(["\uD83D\uDE00"])",
      R"(["\u00e9\u20AC\u0000"])",
      R"(["\u12G4"])",
      R"(["\u12"])",
      R"(["\x"])",
      R"(["\/\b\f\n\r\t\"\\"])",
      "\"\x7F\"",
      "\"\x1F\"",
      "\"\xC2\x80\"",
      "\"\xC1\xBF\"",
      "\"\xDF\xBF\"",
      "\"\xE0\x9F\x80\"",
      "\"\xE0\xA0\x80\"",
      "\"\xED\x9F\xBF\"",
      "\"\xED\xA0\x80\"",
      "\"\xEF\xBF\xBF\"",
      "\"\xF0\x8F\xBF\xBF\"",
      "\"\xF0\x90\x80\x80\"",
      "\"\xF4\x8F\xBF\xBF\"",
      "\"\xF4\x90\x80\x80\"",
      "\"\xF5\x80\x80\x80\"",
      "\"\xE2\x82\"",
      "\"\xE2\x82",
      "\"\x80\"",
      "\"\xFF\"",
      "/**/1",
      "/*/1",
      "/***/1",
      "/* * / */1",
      "1/**/",
      "1//",
      "1//x\n",
      "1/",
      "1/*",
      "1/* *",
      "[1,]",
      "[,1]",
      "[1 2]",
      "{\"a\" 1}",
      "{\"a\":}",
      "{\"a\":1,}",
      "{,}",
      "{1:1}",
      R"({"a":1,"a":[2],"b":{"a":3,"a":4}})",
      "[[[]],{}]",
      "\xEF\xBB\xBF",
      "\xEF\xBB"
      "1",
  };
  // Each text is tried with comments off and on, since comment handling changes which slashes are
  // legal.
  for (const std::string& text : cases) {
    ExpectReadLikeTheLibrary(text, false);
    ExpectReadLikeTheLibrary(text, true);
  }
}

// Random edits of valid documents: the texts near valid ones, where a
// reader's grammar most easily differs.
TEST(ParseJsonTest, AcceptsWhatTheLibraryParserAcceptsForEditedDocuments) {
  const std::string seeds[] = {
      R"({"a":[1,-0.5e+3,true,false,null],"b":{"c":"x\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00"},"d":")"
      "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"}",
      R"(  {"k" : "v" , "n" : 18446744073709551615 , "m" : -9223372036854775808 , "f" : 1E-7 }  )",
      "/* c */ [1, // d\n 2e5, {\"x\": [] /**/}]\r\n",
  };
  // The last fourteen bytes are given with an explicit length so that the NUL among them is kept.
  const std::string alphabet =
      std::string("{}[]:,\"\\/*0123456789-+.eEtrufalsnuDCd \t\n\r") +
      std::string("\0\x1F\x7F\x80\x9F\xA0\xBF\xC2\xE0\xED\xF0\xF4\xF5\xFF", 14);
  // A fixed seed makes every run edit the same texts, so a failure can be reproduced.
  std::mt19937 random(20261215);
  for (int round = 0; round < 6000; ++round) {
    std::string text = seeds[static_cast<size_t>(round) % std::size(seeds)];
    // Each round makes one to three edits, each erasing, inserting, replacing or truncating at a
    // random position. An emptied text ends the edits early because no position is left to pick.
    int edits = 1 + static_cast<int>(random() % 3);
    for (int e = 0; e < edits && !text.empty(); ++e) {
      size_t at = random() % text.size();
      char c = alphabet[random() % alphabet.size()];
      switch (random() % 4) {
        case 0:
          text.erase(at, 1);
          break;
        case 1:
          text.insert(at, 1, c);
          break;
        case 2:
          text[at] = c;
          break;
        default:
          text.resize(at);
          break;
      }
    }
    // Three seeds against alternating rounds means each seed is tried both with and without
    // comments over the run.
    ExpectReadLikeTheLibrary(text, round % 2 == 1);
    // An ASSERT inside the helper returns only from the helper. Stopping here keeps one grammar
    // difference from producing thousands of failures.
    if (HasFatalFailure()) return;
  }
}

TEST(ParseJsonTest, SaysWhatIsWrongAndWhere) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"",
       "parse error at line 1, column 1: syntax error while parsing value - unexpected end "
       "of input; expected '[', '{', or a literal"},
      {"{\"a\":1,}",
       "parse error at line 1, column 8: syntax error while parsing object key - "
       "unexpected '}'; expected string literal"},
      {"[1,\n2 3]",
       "parse error at line 2, column 3: syntax error while parsing array - "
       "unexpected number literal; expected ']'"},
      {"{\"a\":\"x\ny\"}",
       "parse error at line 2, column 0: syntax error while parsing "
       "value - invalid string: control character U+000A (LF) must be "
       "escaped to \\u000A or \\n"},
      {"[1e400]", "number overflow parsing '1e400'"},
  };
  for (const auto& c : cases) {
    try {
      ParseJson(c.text);
      ADD_FAILURE() << "parsed: " << c.text;
    } catch (const JsonException& e) {
      EXPECT_EQ(std::string(e.what()), c.message) << c.text;
    }
  }
}

// The message of nlohmann's parser for `text`, without its
// "[json.exception.parse_error.101] " tag.
std::string LibraryMessage(const std::string& text, bool comments) {
  // Returns parsed when nlohmann accepts the text, so a comparison with an expected error message
  // fails visibly.
  try {
    [[maybe_unused]] nlohmann::json parsed = nlohmann::json::parse(text, nullptr, true, comments);
  } catch (const nlohmann::json::parse_error& e) {
    std::string what = e.what();
    return what.substr(what.find("] ") + 2);
  }
  return "parsed";
}

// A leading byte-order mark is skipped, but it is part of the text that was
// read: the columns of the first line count it, as nlohmann's parser does for
// the same text (the rows' errors are ones whose message quotes nothing).
TEST(ParseJsonTest, ErrorPositionsCountALeadingByteOrderMark) {
  // The mark's three bytes count as columns 1 to 3. The bare mark fails at column 4, and the first
  // row's brace at column 73 lies 3 past the 70 that the next test reports.
  const std::string bom = "\xEF\xBB\xBF";
  struct Case {
    std::string text;
    bool comments;
    std::string message;
  } cases[] = {
      {bom + R"({"contractVersion": "1.0", "keyId": "p/s", "pluginConfig": {"a": "b",}})", false,
       "parse error at line 1, column 73: syntax error while parsing object key - unexpected "
       "'}'; expected string literal"},
      {bom, false,
       "parse error at line 1, column 4: syntax error while parsing value - unexpected end of "
       "input; expected '[', '{', or a literal"},
      {bom + "[1,\n2 3]", false,
       "parse error at line 2, column 3: syntax error while parsing array - unexpected number "
       "literal; expected ']'"},
      {bom + "/* c */ {\"a\" 1}", true,
       "parse error at line 1, column 17: syntax error while parsing object separator - "
       "unexpected number literal; expected ':'"},
      {bom + "{} []", false,
       "parse error at line 1, column 7: syntax error while parsing value - unexpected '['; "
       "expected end of input"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Printable(c.text));
    JsonReadOptions options;
    options.allowComments = c.comments;
    try {
      ParseJson(c.text, options);
      ADD_FAILURE() << "parsed";
    } catch (const JsonException& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
    // nlohmann, given the same text with its mark, must word and place the error the same way.
    EXPECT_EQ(LibraryMessage(c.text, c.comments), c.message);
  }
}

// For a text whose mark only names its encoding (a configuration file), the
// positions are those of the text after the mark, as nlohmann's parser gives
// them for it, and a broken second mark is worded as a broken first one.
TEST(ParseJsonTest, ErrorPositionsMayCountFromAfterTheByteOrderMark) {
  const std::string bom = "\xEF\xBB\xBF";
  struct Case {
    std::string text;
    bool comments;
    std::string message;
    bool quotesNothing = true;  // nlohmann's own message is the same
  } cases[] = {
      {bom + R"({"contractVersion": "1.0", "keyId": "p/s", "pluginConfig": {"a": "b",}})", false,
       "parse error at line 1, column 70: syntax error while parsing object key - unexpected "
       "'}'; expected string literal"},
      {bom + "[1,\n2 3]", false,
       "parse error at line 2, column 3: syntax error while parsing array - unexpected number "
       "literal; expected ']'"},
      {bom + "/* c */ {\"a\" 1}", true,
       "parse error at line 1, column 14: syntax error while parsing object separator - "
       "unexpected number literal; expected ':'"},
      {bom + "\xEF\xBB{}", false,
       "parse error at line 1, column 3: syntax error while parsing value - invalid BOM; must be "
       "0xEF 0xBB 0xBF if given",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Printable(c.text));
    JsonReadOptions options;
    options.allowComments = c.comments;
    // With this option, columns count from after the mark, so the rows read 70 and 14 where the
    // test above reads 73 and 17. The line on the second line is unaffected.
    options.positionsAfterByteOrderMark = true;
    try {
      ParseJson(c.text, options);
      ADD_FAILURE() << "parsed";
    } catch (const JsonException& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
    if (c.quotesNothing) {
      // The library gets the text without its first three bytes, which is where these positions
      // count from.
      EXPECT_EQ(LibraryMessage(c.text.substr(3), c.comments), c.message);
    }
  }
}

}  // namespace
}  // namespace Tarnwick::Core

// This test sits outside the namespaces, so its names are qualified. Every input must be rejected,
// and each message must still carry a line position while containing none of the token that was
// read.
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
