/*
 * Tests that MultipartFormDataContent turns text fields into a multipart/form-data body. Each part
 * is written as a delimiter line, a utf-8 text/plain Content-Type, a Content-Disposition carrying
 * the quoted field name, a blank line, then the value and CRLF. The body ends with the closing
 * delimiter. The tests also check that ToHttpContent carries the same bytes along with the
 * matching Content-Type header. They check that default construction draws a new 32-character
 * lowercase hex boundary, and that disallowed boundaries throw ArgumentException.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "base_library/core/exception.h"
#include "service_clients/backend/multipart_form_data_content.h"

namespace Tarnwick::Korvanes::BaseLibrary::Clients::Backend {
namespace {

// Copies the serialized bytes into a string so EXPECT_EQ can compare and print the body as text.
std::string Text(const Core::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(MultipartFormDataContentTest, WritesTextPartsInOrderWithTheirHeaders) {
  MultipartFormDataContent content("b0undary");
  content.AddText("UserId", "00000000-0000-0000-0000-000000000000");
  content.AddText("Payload", "q+/w==");
  // An empty value still gets its full header block, so its part shows two CRLFs in a row: the
  // header terminator, then the value's own line end.
  content.AddText("Empty", "");

  EXPECT_EQ("multipart/form-data; boundary=\"b0undary\"", content.ContentType());
  EXPECT_EQ(
      "--b0undary\r\n"
      "Content-Type: text/plain; charset=utf-8\r\n"
      "Content-Disposition: form-data; name=\"UserId\"\r\n"
      "\r\n"
      "00000000-0000-0000-0000-000000000000\r\n"
      "--b0undary\r\n"
      "Content-Type: text/plain; charset=utf-8\r\n"
      "Content-Disposition: form-data; name=\"Payload\"\r\n"
      "\r\n"
      "q+/w==\r\n"
      "--b0undary\r\n"
      "Content-Type: text/plain; charset=utf-8\r\n"
      "Content-Disposition: form-data; name=\"Empty\"\r\n"
      "\r\n"
      "\r\n"
      "--b0undary--\r\n",
      Text(content.ToBytes()));

  // Comparing the body with a second ToBytes call relies on serialization giving the same bytes
  // each time for unchanged content.
  Commons::Http::HttpContent http = content.ToHttpContent();
  EXPECT_EQ(content.ToBytes(), http.Body);
  ASSERT_NE(nullptr, http.Headers.Find("Content-Type"));
  EXPECT_EQ(std::vector<std::string>{content.ContentType()}, *http.Headers.Find("Content-Type"));
}

TEST(MultipartFormDataContentTest, KeepsUtf8ValuesAsTheyAreAndEscapesQuotedNames) {
  MultipartFormDataContent content("x");
  // The quote and the backslash in the name are each preceded by a backslash in
  // Content-Disposition, while the value bytes pass through unchanged.
  content.AddText("a\"b\\c", "gr\xC3\xBC\xC3\x9F");
  EXPECT_EQ(
      "--x\r\n"
      "Content-Type: text/plain; charset=utf-8\r\n"
      "Content-Disposition: form-data; name=\"a\\\"b\\\\c\"\r\n"
      "\r\n"
      "gr\xC3\xBC\xC3\x9F\r\n"
      "--x--\r\n",
      Text(content.ToBytes()));
}

TEST(MultipartFormDataContentTest, WithoutPartsWritesOnlyTheClosingDelimiter) {
  // With no parts there is no opening delimiter line, only the closing one.
  EXPECT_EQ("--x--\r\n", Text(MultipartFormDataContent("x").ToBytes()));
}

TEST(MultipartFormDataContentTest, DrawsAFreshRandomBoundaryForEveryBody) {
  std::set<std::string> seen;
  // Fifty fresh objects must each yield a distinct boundary; any repeat fails the test.
  for (int i = 0; i < 50; ++i) {
    MultipartFormDataContent content;
    const std::string& boundary = content.Boundary();
    ASSERT_EQ(32u, boundary.size());
    EXPECT_EQ(std::string::npos, boundary.find_first_not_of("0123456789abcdef")) << boundary;
    EXPECT_TRUE(seen.insert(boundary).second) << "repeated boundary " << boundary;
  }
}

TEST(MultipartFormDataContentTest, RejectsBoundariesOutsideTheAllowedSet) {
  for (const std::string& boundary :
       {std::string(), std::string(71, 'a'), std::string("ends-in-blank "), std::string("a\"b"),
        std::string("line\r\nbreak"), std::string("semi;colon")}) {
    // Braces make this a temporary construction; with parentheses the statement would declare a
    // default-constructed variable named boundary and never throw.
    EXPECT_THROW(MultipartFormDataContent{boundary}, Core::ArgumentException) << boundary;
  }
  // Seventy characters is the longest accepted boundary, one below the rejected 71.
  EXPECT_NO_THROW(MultipartFormDataContent(std::string(70, 'a')));
  // A space is accepted inside the boundary; only a trailing one is rejected.
  EXPECT_NO_THROW(MultipartFormDataContent("'()+_,-./:=? x"));
}

}  // namespace
}  // namespace Tarnwick::Korvanes::BaseLibrary::Clients::Backend
