/*
 * Checks the exact JSON text that the frontend client's serializer context writes for a
 * hash-signing request and for problem details. Whole strings are compared, so member order, null
 * members and character escaping are all fixed by these tests. Each writer takes a pointer and
 * writes the literal null when given nullptr.
 */
#include "service_clients/frontend/korvane_frontend_client_json_serializer_context.h"

#include <gtest/gtest.h>

#include "base_library/core/json_reader.h"

namespace Tarnwick::Korvanes::BaseLibrary::Clients::Frontend {
namespace {

namespace Api = Application::Clients::ApiClient;
// The shared default context, used by both tests, so neither builds its own.
const auto& kContext = KorvaneFrontendClientJsonSerializerContext::Default;

TEST(KorvaneFrontendClientJsonSerializerContextTest, WritesTheHashSigningRequestOfFrontendMode) {
  // What frontend-mode signing builds for an RSA key with SHA-256.
  Api::SigningRequestsSignHashApiModel model;
  model.ProjectSlug = "my-project";
  model.SigningPolicySlug = "release+signing";
  // The hash bytes are written as a Base64 string in the output below.
  model.HashSigningData->Hash = Core::Bytes{0xfb, 0xef, 0xff, 0x00, 0x10, 0x83};
  model.HashSigningData->SignatureAlgorithm =
      Api::SigningRequestsSignHashHashSigningDataSignatureAlgorithm::Rsa;
  model.HashSigningData->RsaOptions = Api::SigningRequestsSignHashHashSigningDataRsaOptionsApiModel{
      Api::SigningRequestsSignHashHashSigningDataRsaPaddingMode::Pss, std::nullopt,
      Api::SigningRequestsSignHashHashSigningDataRsaHashAlgorithm::Sha256};

  EXPECT_EQ(kContext.SigningRequestsSignHashApiModel(&model),
            R"({"description":null,"projectSlug":"my-project",)"
            R"("signingPolicySlug":"release\u002Bsigning","signingPolicyId":null,)"
            R"("artifactConfigurationSlug":null,"artifactConfigurationId":null,)"
            R"("hashSigningData":{"hash":"++//ABCD","signatureAlgorithm":"Rsa",)"
            R"("rsaOptions":{"paddingMode":"Pss","hashAlgorithmOid":null,)"
            R"("hashAlgorithmName":"Sha256"},"ecdsaOptions":null,"mldsaOptions":null,)"
            R"("metadata":null}})");
  EXPECT_EQ(kContext.SigningRequestsSignHashApiModel(nullptr), "null");
}

TEST(KorvaneFrontendClientJsonSerializerContextTest, WritesProblemDetails) {
  struct Case {
    const char* name;
    const char* read;
    const char* written;
  };
  // Each case parses the read text into ProblemDetails and serializes it back. The five standard
  // members come first in a fixed order and are null when absent. Any extension members follow in
  // the order they were read: errors, traceId, n and café keep their input order, even though
  // type, status and title were mixed among them.
  Case cases[] = {
      {"title and status only", R"({"title":"Not Found","status":404})",
       R"({"type":null,"title":"Not Found","status":404,"detail":null,"instance":null})"},
      {"status absent", R"({"type":"about:blank"})",
       R"({"type":"about:blank","title":null,"status":null,"detail":null,"instance":null})"},
      {"extension members, compact and escaped",
       "{ \"errors\" : { \"slug\" : [ \"must not contain '+'\" ] },\n  \"type\": "
       "\"https://x.example/p?a=1&b=2\", \"traceId\": \"00-ab\", \"status\": 400, "
       "\"n\": 1.50e3, \"caf\xC3\xA9\": true, \"title\": \"Bad <Request>\" }",
       R"({"type":"https://x.example/p?a=1\u0026b=2","title":"Bad \u003CRequest\u003E",)"
       R"("status":400,"detail":null,"instance":null,)"
       R"("errors":{"slug":["must not contain \u0027\u002B\u0027"]},"traceId":"00-ab",)"
       R"("n":1.50e3,"caf\u00E9":true})"},
  };
  for (const auto& c : cases) {
    auto details = Api::ProblemDetails::FromJson(Core::ParseJson(c.read));
    EXPECT_EQ(kContext.ProblemDetails(&details), c.written) << c.name;
  }
  EXPECT_EQ(kContext.ProblemDetails(nullptr), "null");
}

}  // namespace
}  // namespace Tarnwick::Korvanes::BaseLibrary::Clients::Frontend
