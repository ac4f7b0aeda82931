#include "base_library/core/json_document.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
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
    document = JsonDocument(text, {.keepContainerText = true});
    JsonDocument moved = std::move(*document);
    document.reset();
    EXPECT_EQ(moved.Root().SourceText(), text.substr(0, text.find_last_not_of(' ') + 1));
  }
}

}  // namespace
}  // namespace Tarnwick::Core
