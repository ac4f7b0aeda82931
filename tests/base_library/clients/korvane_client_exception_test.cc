/*
 * Tests the client exception types and ProblemDetails: how messages are built from status, headers
 * and additional data, how data entries are copied from a wrapped failure, the configuration
 * message prefix and type name, and how ProblemDetails JSON is read and written.
 */
#include "base_library/clients/korvane_client_exception.h"

#include <gtest/gtest.h>

#include "base_library/core/json_reader.h"

namespace Tarnwick::Korvanes::BaseLibrary::Clients {
namespace {

using Application::Clients::ApiClient::ProblemDetails;

Core::HeaderMap Headers(std::vector<Core::HeaderMap::Entry> entries) {
  Core::HeaderMap map;
  for (auto& [name, values] : entries) map.Set(name, values);
  return map;
}

// Table-driven. Multiple header values are joined with ",", header entries are separated by ";",
// and additional data is appended after the headers as ", key=value". Additional data never
// reaches Data(), which stays empty.
TEST(KorvaneClientResponseExceptionTest, BuildsItsMessage) {
  struct Case {
    const char* message;
    int statusCode;
    Core::HeaderMap headers;
    std::optional<AdditionalData> additional;
    const char* expected;
  } cases[] = {
      {"Bad Gateway", 502, {}, std::nullopt, "Bad Gateway (StatusCode=502, Headers=[])"},
      {"Not Found", 404,
       Headers({{"Content-Type", {"application/problem+json"}},
                {"Date", {"Mon, 01 Jan 2024 00:00:00 GMT"}}}),
       std::nullopt,
       "Not Found (StatusCode=404, Headers=[Content-Type=application/problem+json;"
       "Date=Mon, 01 Jan 2024 00:00:00 GMT])"},
      {"x", 500, Headers({{"Vary", {"Accept", "Origin"}}}), std::nullopt,
       "x (StatusCode=500, Headers=[Vary=Accept,Origin])"},
      {"x",
       400,
       {},
       AdditionalData{{"A", "1"}, {"B", "2"}},
       "x (StatusCode=400, Headers=[], A=1, B=2)"},
  };
  for (const auto& c : cases) {
    KorvaneClientResponseException e(c.message, c.statusCode, c.headers, c.additional);
    EXPECT_EQ(e.Message(), c.expected);
    EXPECT_EQ(e.StatusCode(), c.statusCode);
    EXPECT_EQ(e.Headers(), c.headers);
    EXPECT_TRUE(e.Data().empty());
  }
}

// The problem details are serialized into the message, with absent members written as null, but
// they are not added as a data entry.
TEST(KorvaneClientProblemDetailsExceptionTest, MessageEndsWithTheProblemDetailsJson) {
  ProblemDetails details;
  details.Title = "Forbidden";
  details.Status = 403;
  KorvaneClientProblemDetailsException e("Forbidden", 403, Headers({{"X-Id", {"1"}}}), details);
  EXPECT_EQ(e.Message(),
            "Forbidden (StatusCode=403, Headers=[X-Id=1], ProblemDetails={\"type\":null,"
            "\"title\":\"Forbidden\",\"status\":403,\"detail\":null,\"instance\":null})");
  EXPECT_EQ(e.ProblemDetails().Title, "Forbidden");
  EXPECT_FALSE(e.Data().Contains("ProblemDetails"));
}

// Both inner entries are copied, including the null one. The first entry is LastHttpStatusCode,
// which was set first even though "LastHttpRequestException" sorts before it, so the test shows
// that insertion order is kept.
TEST(KorvaneClientExceptionTest, CopiesTheDataOfTheWrappedFailure) {
  Core::TimeoutRejectedException inner("The operation didn't complete within the allowed timeout.");
  inner.Data().Set("LastHttpStatusCode", int64_t{429});
  inner.Data().Set("LastHttpRequestException", nullptr);
  KorvaneClientException e("wrapped", std::make_exception_ptr(inner));
  ASSERT_EQ(e.Data().size(), 2u);
  EXPECT_EQ(std::get<int64_t>(*e.Data().Find("LastHttpStatusCode")), 429);
  EXPECT_EQ(e.Data().begin()->first, "LastHttpStatusCode");
  EXPECT_EQ(e.Message(), "wrapped");
  ASSERT_NE(e.InnerException(), nullptr);

  // Without a wrapped failure there is no data and no inner exception.
  KorvaneClientException alone("alone");
  EXPECT_TRUE(alone.Data().empty());
  EXPECT_EQ(alone.InnerException(), nullptr);
}

// TypeName is read through a base reference, which shows that the virtual call returns the derived
// type's name.
TEST(KorvaneClientConfigurationExceptionTest, MessageStartsWithItsPrefix) {
  KorvaneClientConfigurationException e("OrganizationId is not configured.");
  EXPECT_EQ(e.Message(), "Configuration exception: OrganizationId is not configured.");
  const KorvaneClientException& base = e;
  EXPECT_STREQ(base.TypeName(),
               "Tarnwick.Korvanes.BaseLibrary.Clients.KorvaneClientConfigurationException");
}

TEST(ProblemDetailsTest, ReadsNamedMembersAndKeepsTheOthers) {
  ProblemDetails pd = ProblemDetails::FromJson(Core::ParseJson(
      R"({"errors":{"a":["b"]},"type":"t","title":null,"status":400,"detail":"d+<>","instance":"/i","x":1})"));
  EXPECT_EQ(pd.Type, "t");
  EXPECT_FALSE(pd.Title);
  EXPECT_EQ(pd.Status, 400);
  EXPECT_EQ(pd.Detail, "d+<>");
  ASSERT_EQ(pd.AdditionalProperties.size(), 2u);
  EXPECT_EQ(pd.AdditionalProperties[0].first, "errors");
  EXPECT_EQ(pd.ToJson(),
            "{\"type\":\"t\",\"title\":null,\"status\":400,\"detail\":\"d\\u002B\\u003C\\u003E\","
            "\"instance\":\"/i\",\"errors\":{\"a\":[\"b\"]},\"x\":1}");
}

// Each input must throw: a non-object root, a string type, a string status, a fractional status,
// and 2147483648, which is one above the largest 32-bit int.
TEST(ProblemDetailsTest, RejectsMembersOfTheWrongKind) {
  const char* cases[] = {
      R"([])",
      R"({"type":1})",
      R"({"status":"400"})",
      R"({"status":4.5})",
      R"({"status":2147483648})",
      R"({"detail":{}})",
  };
  for (const char* text : cases) {
    EXPECT_THROW(ProblemDetails::FromJson(Core::ParseJson(text)), Core::JsonException) << text;
  }
}

// A default object writes all five named members as null.
TEST(ProblemDetailsTest, EmptyObjectWritesEveryNamedMemberAsNull) {
  EXPECT_EQ(ProblemDetails().ToJson(),
            R"({"type":null,"title":null,"status":null,"detail":null,"instance":null})");
}

}  // namespace
}  // namespace Tarnwick::Korvanes::BaseLibrary::Clients
