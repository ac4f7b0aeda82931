#include "service_clients/api_client/api_model_json.h"

#include <gtest/gtest.h>

#include <string>

#include "base_library/core/exception.h"
#include "service_clients/api_client/my_signing_policies_models.h"
#include "service_clients/api_client/sign_hash_models.h"
#include "service_clients/api_client/sign_hash_result_models.h"

namespace Tarnwick::Application::Clients::ApiClient {
namespace {

using Core::Bytes;
using Core::Guid;

// The parse of the upper-case hyphenated form is assumed to succeed; every writer case expects it
// back in lower case.
const Guid kGuid = *Guid::TryParseExactD("0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5D");

SigningRequestsSignHashApiModel RequestWithHash(Bytes hash) {
  SigningRequestsSignHashApiModel model;
  // HashSigningData is dereferenced without being set, so this relies on a default-constructed
  // request already holding that object.
  model.HashSigningData->Hash = std::move(hash);
  return model;
}

TEST(ApiModelJsonTest, WritesTheHashSigningRequest) {
  struct Case {
    const char* name;
    SigningRequestsSignHashApiModel model;
    std::string json;
  };
  // The first case sets only the hash: the algorithm is then written as Rsa, the default
  // enumerator, and every other member as null.
  SigningRequestsSignHashApiModel ecdsa = RequestWithHash({0x01, 0x02});
  ecdsa.ProjectSlug = "proj";
  ecdsa.SigningPolicySlug = "pol";
  ecdsa.HashSigningData->SignatureAlgorithm =
      SigningRequestsSignHashHashSigningDataSignatureAlgorithm::Ecdsa;
  ecdsa.HashSigningData->EcdsaOptions = SigningRequestsSignHashHashSigningDataEcdsaOptionsApiModel{
      SigningRequestsSignHashHashSigningDataEcdsaSignatureFormat::Asn1};

  // The last RSA option is left unset and is written as "hashAlgorithmName":null, not omitted.
  SigningRequestsSignHashApiModel rsaWithoutName = RequestWithHash({0xff});
  rsaWithoutName.HashSigningData->RsaOptions =
      SigningRequestsSignHashHashSigningDataRsaOptionsApiModel{
          SigningRequestsSignHashHashSigningDataRsaPaddingMode::Pss, "2.16.840.1.101.3.4.2.1",
          std::nullopt};

  SigningRequestsSignHashApiModel full = RequestWithHash({0xfb, 0xff, 0xbf});
  full.Description = "a \"quoted\" +1 <b> & 'x' `y` caf\xC3\xA9 \\ \n";
  full.ProjectSlug = "my+project";
  full.SigningPolicyId = kGuid;
  full.ArtifactConfigurationId = kGuid;
  full.HashSigningData->SignatureAlgorithm =
      SigningRequestsSignHashHashSigningDataSignatureAlgorithm::HashMldsa;
  full.HashSigningData->MldsaOptions = SigningRequestsSignHashHashSigningDataMldsaOptionsApiModel{
      std::nullopt, SigningRequestsSignHashHashSigningDataMldsaHashAlgorithm::Sha512};
  full.HashSigningData->Metadata =
      SigningRequestsSignMetadataApiModel{SigningRequestsSignMetadataSourceProcessApiModel{
          SigningRequestsSignMetadataSourceProcessOperatingSystemApiModel{"Linux", "12", "x64"},
          "notation sign", "alice"}};

  Case cases[] = {
      {"only the hash set", RequestWithHash({0x00, 0x01}),
       R"({"description":null,"projectSlug":null,"signingPolicySlug":null,"signingPolicyId":null,)"
       R"("artifactConfigurationSlug":null,"artifactConfigurationId":null,"hashSigningData":)"
       R"({"hash":"AAE=","signatureAlgorithm":"Rsa","rsaOptions":null,"ecdsaOptions":null,)"
       R"("mldsaOptions":null,"metadata":null}})"},
      {"ecdsa without rsa options", ecdsa,
       R"({"description":null,"projectSlug":"proj","signingPolicySlug":"pol","signingPolicyId":null,)"
       R"("artifactConfigurationSlug":null,"artifactConfigurationId":null,"hashSigningData":)"
       R"({"hash":"AQI=","signatureAlgorithm":"Ecdsa","rsaOptions":null,)"
       R"("ecdsaOptions":{"signatureFormat":"Asn1"},"mldsaOptions":null,"metadata":null}})"},
      {"rsa options without a hash algorithm name", rsaWithoutName,
       R"({"description":null,"projectSlug":null,"signingPolicySlug":null,"signingPolicyId":null,)"
       R"("artifactConfigurationSlug":null,"artifactConfigurationId":null,"hashSigningData":)"
       R"({"hash":"/w==","signatureAlgorithm":"Rsa","rsaOptions":{"paddingMode":"Pss",)"
       R"("hashAlgorithmOid":"2.16.840.1.101.3.4.2.1","hashAlgorithmName":null},)"
       R"("ecdsaOptions":null,"mldsaOptions":null,"metadata":null}})"},
      {"every member, escaping and lower-case GUIDs", full,
       R"({"description":"a \u0022quoted\u0022 \u002B1 \u003Cb\u003E \u0026 \u0027x\u0027 )"
       R"(\u0060y\u0060 caf\u00E9 \\ \n","projectSlug":"my\u002Bproject","signingPolicySlug":null,)"
       R"("signingPolicyId":"0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d","artifactConfigurationSlug":null,)"
       R"("artifactConfigurationId":"0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d","hashSigningData":)"
       R"({"hash":"+/+/","signatureAlgorithm":"HashMldsa","rsaOptions":null,"ecdsaOptions":null,)"
       R"("mldsaOptions":{"preHashAlgorithmOid":null,"preHashAlgorithmName":"Sha512"},)"
       R"("metadata":{"sourceProcess":{"operatingSystem":{"type":"Linux","version":"12",)"
       R"("architecture":"x64"},"commandLine":"notation sign","user":"alice"}}}})"},
  };
  for (const auto& c : cases) {
    // Each expected text is read back and must equal the model, so every escape and Base64 form
    // the writer produces is one the reader accepts.
    EXPECT_EQ(ToJson(c.model), c.json) << c.name;
    // What is written reads back as the same object.
    EXPECT_EQ(FromJson<SigningRequestsSignHashApiModel>(c.json), c.model) << c.name;
  }
}

TEST(ApiModelJsonTest, WritesTextMembersHoldingBase64Escaped) {
  MySigningPolicyGetApiModel policy;
  policy.CertificateBytes = "+/+/";
  policy.PublicKeyBytes = "AB+C";
  policy.SigningPolicyId = kGuid;
  policy.CertificateType = CertificateType::GpgKey;
  EXPECT_EQ(ToJson(policy),
            R"({"signingPolicySlug":null,"projectSlug":null,"keySizeInBits":0,)"
            R"("rsaParameters":null,"ecParameters":null,"mldsaParameters":null,)"
            R"("signingPolicyId":"0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d",)"
            R"("certificateBytes":"\u002B/\u002B/","keyType":null,"publicKeyBytes":"AB\u002BC",)"
            R"("certificateType":"GpgKey"})");
}

TEST(ApiModelJsonTest, ReadsASigningPolicyAnswer) {
  auto answer = FromJson<MySigningPoliciesGetApiModel>(
      R"({"unknown":[1,{"x":2}],"signingPolicies":[)"
      R"({"signingPolicySlug":"pol","projectSlug":"proj","keySizeInBits":3072,)"
      R"("rsaParameters":{"publicExponent":"AQAB","modulus":"xyz="},)"
      R"("signingPolicyId":"0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5D","keyType":"Rsa",)"
      R"("publicKeyBytes":"MIIB","certificateType":"GpgKey"},)"
      R"({"keyType":"Ecdsa","certificateBytes":"MII\u002B","ecParameters":{"ecCurveOid":"1.2.3"},)"
      R"("mldsaParameters":{"parameterSet":"ML-DSA-65"},"keySizeInBits":1,"keySizeInBits":256}]})");
  ASSERT_TRUE(answer.SigningPolicies);
  ASSERT_EQ(answer.SigningPolicies->size(), 2u);

  MySigningPolicyGetApiModel first;
  first.SigningPolicySlug = "pol";
  first.ProjectSlug = "proj";
  first.KeySizeInBits = 3072;
  first.RsaParameters = RsaParametersGetApiModel{"AQAB", "xyz="};
  first.SigningPolicyId = kGuid;
  first.KeyType = "Rsa";
  first.PublicKeyBytes = "MIIB";
  first.CertificateType = CertificateType::GpgKey;
  EXPECT_EQ((*answer.SigningPolicies)[0], first);
  // Absent members keep their defaults: null objects and texts, X509, the empty GUID.
  EXPECT_FALSE((*answer.SigningPolicies)[0].CertificateBytes);
  EXPECT_FALSE((*answer.SigningPolicies)[0].EcParameters);
  EXPECT_FALSE((*answer.SigningPolicies)[0].MldsaParameters);

  MySigningPolicyGetApiModel second;
  second.KeyType = "Ecdsa";
  second.CertificateBytes = "MII+";
  second.EcParameters = EcParametersGetApiModel{"1.2.3"};
  second.MldsaParameters = MldsaParametersGetApiModel{"ML-DSA-65"};
  second.KeySizeInBits = 256;  // the later duplicate wins
  EXPECT_EQ((*answer.SigningPolicies)[1], second);
}

TEST(ApiModelJsonTest, ReadsTheSigningPolicyCollectionStrictlyByName) {
  // Member names are matched case-sensitively: "SigningPolicies" is skipped as unknown and the
  // default, an empty but present list, remains, just as when the member is missing. Only an
  // explicit null leaves the list absent.
  auto otherCase = FromJson<MySigningPoliciesGetApiModel>(R"({"SigningPolicies":[{}]})");
  ASSERT_TRUE(otherCase.SigningPolicies);
  EXPECT_TRUE(otherCase.SigningPolicies->empty());

  auto missing = FromJson<MySigningPoliciesGetApiModel>("{}");
  ASSERT_TRUE(missing.SigningPolicies);
  EXPECT_TRUE(missing.SigningPolicies->empty());

  auto null = FromJson<MySigningPoliciesGetApiModel>(R"({"signingPolicies":null})");
  EXPECT_FALSE(null.SigningPolicies);
}

TEST(ApiModelJsonTest, ReadsAHashSigningAnswer) {
  auto answer = FromJson<SigningRequestsSignHashResultApiModel>(
      R"({"signingRequestId":"0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d","hashSigningData":)"
      R"({"hash":"+/+/"},"hashSigningResult":{"signature":"AQID"},"webLink":"https://x/y"})");
  EXPECT_EQ(answer.SigningRequestId, kGuid);
  // Byte members decode from Base64: "+/+/" gives the same 0xfb 0xff 0xbf that the request test
  // writes.
  EXPECT_EQ(answer.HashSigningData->Hash, (Bytes{0xfb, 0xff, 0xbf}));
  EXPECT_EQ(answer.HashSigningResult->Signature, (Bytes{1, 2, 3}));
  EXPECT_EQ(answer.WebLink, "https://x/y");

  auto withoutResult = FromJson<SigningRequestsSignHashResultApiModel>(
      R"({"signingRequestId":"0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d"})");
  // Nested objects missing from the input still come back present, with null members inside. An
  // explicit null leaves the object absent, and the GUID keeps its empty default.
  ASSERT_TRUE(withoutResult.HashSigningResult);
  EXPECT_FALSE(withoutResult.HashSigningResult->Signature);
  ASSERT_TRUE(withoutResult.HashSigningData);
  EXPECT_FALSE(withoutResult.HashSigningData->Hash);

  auto nullResult =
      FromJson<SigningRequestsSignHashResultApiModel>(R"({"hashSigningResult":null})");
  EXPECT_FALSE(nullResult.HashSigningResult);
  EXPECT_EQ(nullResult.SigningRequestId, Guid());
}

TEST(ApiModelJsonTest, RefusesWhatTheStrictRulesRefuse) {
  struct Case {
    const char* name;
    const char* json;
  };
  // Enumerations must be an exact, case-matching name in a string. Integers must be unquoted whole
  // numbers within 32 bits. GUIDs must be hyphenated and without braces. Null is refused for
  // non-optional members, and comments, trailing commas and non-object roots are refused as well.
  Case policyCases[] = {
      {"unknown enumeration name", R"({"certificateType":"Pgp"})"},
      {"enumeration in another letter case", R"({"certificateType":"gpgkey"})"},
      {"enumeration as a number", R"({"certificateType":1})"},
      {"non-optional enumeration null", R"({"certificateType":null})"},
      {"integer in quotes", R"({"keySizeInBits":"3072"})"},
      {"integer null", R"({"keySizeInBits":null})"},
      {"integer with a fraction", R"({"keySizeInBits":2.5})"},
      {"integer beyond 32 bits", R"({"keySizeInBits":2147483648})"},
      {"GUID null", R"({"signingPolicyId":null})"},
      {"GUID without hyphens", R"({"signingPolicyId":"0a1b2c3d4e5f6a7b8c9d0e1f2a3b4c5d"})"},
      {"GUID in braces", R"({"signingPolicyId":"{0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d}"})"},
      {"text as a number", R"({"keyType":1})"},
      {"nested object as a string", R"({"rsaParameters":"x"})"},
      {"comment", R"({/* c */})"},
      {"trailing comma", R"({"keyType":"Rsa",})"},
      {"not an object", R"([])"},
  };
  for (const auto& c : policyCases) {
    EXPECT_THROW(FromJson<MySigningPolicyGetApiModel>(std::string_view(c.json)),
                 Core::JsonException)
        << c.name;
  }
  // Base64 must carry full padding and no white space, a byte member cannot be a JSON array, and
  // an object member cannot be an array.
  Case resultCases[] = {
      {"signing request ID null", R"({"signingRequestId":null})"},
      {"bytes that are not Base64", R"({"hashSigningResult":{"signature":"AQI"}})"},
      {"bytes with white space", R"({"hashSigningResult":{"signature":"AQ ID"}})"},
      {"bytes as an array", R"({"hashSigningResult":{"signature":[1,2]}})"},
      {"collection as an object", R"({"hashSigningData":[]})"},
  };
  for (const auto& c : resultCases) {
    EXPECT_THROW(FromJson<SigningRequestsSignHashResultApiModel>(std::string_view(c.json)),
                 Core::JsonException)
        << c.name;
  }
  // A list member given an object fails, just as an object member given an array does.
  EXPECT_THROW(FromJson<MySigningPoliciesGetApiModel>(R"({"signingPolicies":{}})"),
               Core::JsonException);
}

TEST(ApiModelJsonTest, NamesTheMemberThatFailed) {
  try {
    FromJson<MySigningPolicyGetApiModel>(R"({"certificateType":"Pgp"})");
    FAIL();
  } catch (const Core::JsonException& e) {
    // The message names the member as spelt in the JSON, the target type, and the kind and text of
    // the value that was found.
    EXPECT_EQ(e.Message(),
              "The JSON value of member 'certificateType' could not be converted to "
              "CertificateType (found String \"Pgp\").");
  }
}

}  // namespace
}  // namespace Tarnwick::Application::Clients::ApiClient
