/*
 * Tests the two JSON contexts of the backend client against hand-written bodies. The sign-service
 * context reads and writes a HashSignResponse with its single Signature member, and the problem
 * context reads and writes problem details. Each test passes raw text to a static Deserialize or
 * Serialize call and checks the result, the exception type or the exact message. Three outcomes
 * are kept apart: a JSON null root gives an empty result, a missing or null Signature throws
 * ArgumentNullException from the record's guard, and every other bad shape throws JsonException.
 */
#include <gtest/gtest.h>

#include <string>

#include "base_library/core/exception.h"
#include "service_clients/backend/korvane_backend_client_json_serializer_context.h"
#include "service_clients/backend/sign_service_response_json_serializer_context.h"

namespace Tarnwick::Korvanes::BaseLibrary::Clients::Backend {
namespace {

using Context = SignServiceResponseJsonSerializerContext;
using ProblemContext = KorvaneBackendClientJsonSerializerContext;

TEST(SignServiceResponseJsonSerializerContextTest, ReadsTheSignatureMemberAndIgnoresOthers) {
  // "AAEC" is checked as text here; this context does not decode Base64, and the bytes are
  // produced later by the client.
  auto reply = Context::DeserializeHashSignResponse(R"({"Signature":"AAEC"})");
  ASSERT_TRUE(reply);
  EXPECT_EQ("AAEC", reply->Signature());

  reply = Context::DeserializeHashSignResponse(
      "\xEF\xBB\xBF {\"other\": [1, {\"x\": null}], \"Signature\": \"q\\u002B/w==\", \"n\": 1}");
  ASSERT_TRUE(reply);
  EXPECT_EQ("q+/w==", reply->Signature());

  // A root of null is not an error: it yields an empty result, with or without surrounding
  // whitespace.
  EXPECT_FALSE(Context::DeserializeHashSignResponse("null"));
  EXPECT_FALSE(Context::DeserializeHashSignResponse(" null\n"));
}

// Member names are matched with their exact case, so "signature" and "SIGNATURE" count as missing
// and end in the same guard message as an explicit null.
TEST(SignServiceResponseJsonSerializerContextTest, AMissingOrNullSignatureReachesTheRecordGuard) {
  for (const char* body :
       {R"({})", R"({"Signature":null})", R"({"signature":"AAEC"})", R"({"SIGNATURE":"AAEC"})"}) {
    try {
      Context::DeserializeHashSignResponse(body);
      ADD_FAILURE() << body;
    } catch (const Core::ArgumentNullException& e) {
      EXPECT_EQ("[NullGuard] Signature is null. (Parameter 'Signature')", e.Message()) << body;
    }
  }
}

TEST(SignServiceResponseJsonSerializerContextTest, OtherShapesAreJsonErrors) {
  // Covers empty and blank input, truncation, a trailing comma, a Signature that is not a string,
  // roots that are not objects, HTML and comments, none of which the reader tolerates.
  for (const char* body : {"", " ", "{", R"({"Signature":"AAEC",})", R"({"Signature":1})",
                           R"({"Signature":true})", R"({"Signature":["AAEC"]})", R"("AAEC")", "[]",
                           "42", "<html></html>", "// comment\n{\"Signature\":\"AAEC\"}"}) {
    EXPECT_THROW(Context::DeserializeHashSignResponse(body), Core::JsonException) << body;
  }
  // For a root of the wrong kind, the message names the full dotted target type and the root path
  // "$.".
  try {
    Context::DeserializeHashSignResponse("[]");
  } catch (const Core::JsonException& e) {
    EXPECT_EQ(
        "The JSON value could not be converted to "
        "Tarnwick.Korvanes.BaseLibrary.Clients.Backend.HashSignResponse. Path: $.",
        e.Message());
  }
}

TEST(SignServiceResponseJsonSerializerContextTest, RejectsNestingDeeperThan64Levels) {
  // The object is the first level.
  std::string deep =
      R"({"Signature":"AAEC","x":)" + std::string(64, '[') + std::string(64, ']') + "}";
  // 64 brackets inside the object make 65 levels, one past the limit of 64, so this throws.
  EXPECT_THROW(Context::DeserializeHashSignResponse(deep), Core::JsonException);
  std::string allowed =
      R"({"Signature":"AAEC","x":)" + std::string(63, '[') + std::string(63, ']') + "}";
  // 63 brackets plus the object make exactly 64 levels, which is still accepted.
  EXPECT_EQ("AAEC", Context::DeserializeHashSignResponse(allowed)->Signature());
}

TEST(SignServiceResponseJsonSerializerContextTest, WritesTheSingleMemberWithDefaultEscaping) {
  EXPECT_EQ(R"({"Signature":"AAEC"})",
            Context::SerializeHashSignResponse(HashSignResponse(std::string("AAEC"))));
  EXPECT_EQ(R"({"Signature":"q\u002B/w=="})",
            Context::SerializeHashSignResponse(HashSignResponse(std::string("q+/w=="))));
}

TEST(KorvaneBackendClientJsonSerializerContextTest, ReadsProblemDetailsWithFurtherMembers) {
  // Known members are read into fields, while errorCode and the nested object are kept aside as
  // extra members.
  auto pd = ProblemContext::DeserializeProblemDetails(
      R"({"title":"x","status":400,"errorCode":"E1","type":null,"nested":{"a":[1,2]}})");
  ASSERT_TRUE(pd);
  EXPECT_EQ("x", pd->Title);
  EXPECT_EQ(400, pd->Status);
  EXPECT_FALSE(pd->Type);
  EXPECT_FALSE(pd->Detail);
  // Extra members keep the order in which they appear in the body, and each holds its raw JSON
  // value.
  ASSERT_EQ(2u, pd->AdditionalProperties.size());
  EXPECT_EQ("errorCode", pd->AdditionalProperties[0].first);
  EXPECT_EQ(R"("E1")", pd->AdditionalProperties[0].second.ToCompactJson());
  EXPECT_EQ("nested", pd->AdditionalProperties[1].first);
  EXPECT_EQ(R"({"a":[1,2]})", pd->AdditionalProperties[1].second.ToCompactJson());

  // The five known members are always written, in a fixed order and as null when unset, followed
  // by the extras in their stored order.
  EXPECT_EQ(
      R"({"type":null,"title":"x","status":400,"detail":null,"instance":null,"errorCode":"E1","nested":{"a":[1,2]}})",
      ProblemContext::SerializeProblemDetails(*pd));

  // As with the sign-service context, a null root gives an empty result rather than an exception.
  EXPECT_FALSE(ProblemContext::DeserializeProblemDetails("null"));
  auto empty = ProblemContext::DeserializeProblemDetails("{}");
  ASSERT_TRUE(empty);
  EXPECT_EQ(R"({"type":null,"title":null,"status":null,"detail":null,"instance":null})",
            ProblemContext::SerializeProblemDetails(*empty));
  // Names are matched with their letter case.
  auto upper = ProblemContext::DeserializeProblemDetails(R"({"Title":"x","Status":"400"})");
  ASSERT_TRUE(upper);
  EXPECT_FALSE(upper->Title);
  EXPECT_FALSE(upper->Status);
  // Both mis-cased names fall into AdditionalProperties, which is why the string "400" passes here
  // but fails under the exact name "status".
  EXPECT_EQ(2u, upper->AdditionalProperties.size());
}

TEST(KorvaneBackendClientJsonSerializerContextTest, OtherBodiesAreJsonErrors) {
  // A status that is a string or not an integer, a title that is a number, a non-object root,
  // truncated input or HTML each throws JsonException.
  for (const char* body : {"", "<html><body>Bad gateway</body></html>", R"({"status":"400"})",
                           R"({"status":4.5})", R"({"title":1})", "[]", R"("text")", "{"}) {
    EXPECT_THROW(ProblemContext::DeserializeProblemDetails(body), Core::JsonException) << body;
  }
}

}  // namespace
}  // namespace Tarnwick::Korvanes::BaseLibrary::Clients::Backend
