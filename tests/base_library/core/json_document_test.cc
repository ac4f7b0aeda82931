#include "base_library/core/json_document.h"

#include <gtest/gtest.h>

#include "base_library/core/json_reader.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace Tarnwick::Core {
namespace {

TEST(JsonDocumentTest, ViewsStayValidWhenTheDocumentMoves) {
  // Short texts too: a string moved within its own object would leave the
  // views pointing at the old place.
  for (const std::string& text :
       {std::string("[1]"), std::string("{\"a\":[1,2]}") + std::string(64, ' ')}) {
    SCOPED_TRACE(text);
    std::optional<JsonDocument> document;
    document = JsonDocument(text, {});
    JsonDocument moved = std::move(*document);
    document.reset();
    EXPECT_EQ(moved.Root().SourceText(), text.substr(0, text.find_last_not_of(' ') + 1));
  }
}

TEST(JsonDocumentTest, ContainersKeepTheirSourceTextAsWritten) {
  const std::string text = "{ \"a\" : [ 1 ,\t-0, {\"b\":\"\\u0041\"} ] /* c */, \"e\":{ } }";
  JsonReadOptions options;
  options.allowComments = true;
  // Read on its own, a value has no source text: nothing owns the text.
  EXPECT_EQ(ParseJson(text, options).Find("a")->SourceText(), "");
  JsonDocument document(text, options);
  const JsonValue& v = document.Root();
  EXPECT_EQ(v.SourceText(), text);
  EXPECT_EQ(v.Find("a")->SourceText(), "[ 1 ,\t-0, {\"b\":\"\\u0041\"} ]");
  EXPECT_EQ(v.Find("a")->Items()[2].SourceText(), "{\"b\":\"\\u0041\"}");
  EXPECT_EQ(v.Find("e")->SourceText(), "{ }");
  EXPECT_EQ(v.Find("a")->Text(), "");
}

// Nested containers show their text through views of the one text read:
// copying it at each level took memory in the size of the text times the
// depth.
TEST(JsonDocumentTest, NestedContainersViewTheTextReadInsteadOfCopyingIt) {
  constexpr int kDepth = 62;
  std::string input = "\xEF\xBB\xBF {\"a\":";
  input.append(kDepth, '[').append("\"s\"").append(kDepth, ']').append("}");
  JsonDocument document(input, {});
  // The root's text is the input after the byte-order mark and the space;
  // each level's lies inside it, at its place.
  const std::string_view text = document.Root().SourceText();
  ASSERT_EQ(text, input.substr(4));
  const JsonValue* level = document.Root().Find("a");
  for (int depth = 0; depth < kDepth; ++depth) {
    SCOPED_TRACE(depth);
    ASSERT_TRUE(level->IsArray());
    const size_t offset = 5 + static_cast<size_t>(depth);
    EXPECT_EQ(level->SourceText().data(), text.data() + offset);
    EXPECT_EQ(level->SourceText().size(), text.size() - 1 - static_cast<size_t>(depth) - offset);
    level = &level->Items().front();
  }
  EXPECT_EQ(level->Text(), "s");
}

}  // namespace
}  // namespace Tarnwick::Core
