// The frontend client over stand-ins of the REST client: the call frame,
// the mapping of signing policies, the metadata and the records.
#include "service_clients/frontend/korvane_frontend_client.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "base_library/clients/korvane_client_exception.h"
#include "base_library/core/exception.h"
#include "base_library/platform/environment/environment_utility.h"
#include "service_clients/api_client/tarnwick_api_client_exception.h"
#include "service_clients/api_client/tarnwick_api_client_sections.h"
#include "tests/support/capturing_logger.h"
#include "tests/support/test_certificates.h"

namespace Tarnwick::Korvanes::BaseLibrary::Clients::Frontend {
namespace {

namespace Api = Application::Clients::ApiClient;
using Configuration::KorvaneOptions;

// The fake echoes the organization ID it receives, so the test can compare it with this value.
constexpr const char* kOrganizationId = "6f0c2e7a-3b1d-4c55-9a8e-2d4b7c1e9f30";

// What a REST call saw of the ambient sections.
struct SeenSections {
  std::optional<std::string> baseUrl;
  std::optional<std::string> bearerToken;
};

// Takes a snapshot of the base URL and bearer token sections open at the moment a fake REST method
// runs. Either one stays nullopt when no section of that kind is open.
SeenSections CurrentSections() {
  SeenSections seen;
  if (auto* s = Api::TarnwickApiClientBaseUrlSection::Current()) seen.baseUrl = s->BaseUrl();
  if (auto* s = Api::TarnwickApiClientBearerTokenSection::Current()) {
    seen.bearerToken = s->BearerToken();
  }
  return seen;
}

// Records the sections it saw and the arguments it received. It then throws the stored failure if
// there is one, or returns the reply with status 200.
class FakeCryptokiClient final : public Api::ICryptokiTarnwickApiClient {
 public:
  Api::SwaggerResponse<Api::MySigningPoliciesGetApiModel> MySigningPoliciesAsync(
      const Core::Guid& organizationId, const std::optional<std::string>& projectSlug,
      const std::optional<std::string>& signingPolicySlug,
      const std::optional<Api::IncludeGpgKeys>& includeGpgKeys, Core::CancellationToken) override {
    seen = CurrentSections();
    requested = {organizationId.ToString(), projectSlug, signingPolicySlug, includeGpgKeys};
    // The record is made before the failure is thrown, so a failing call's sections and arguments
    // can still be checked.
    if (failure) std::rethrow_exception(failure);
    return {200, {}, reply};
  }
  SeenSections seen;
  std::tuple<std::string, std::optional<std::string>, std::optional<std::string>,
             std::optional<Api::IncludeGpgKeys>>
      requested;
  Api::MySigningPoliciesGetApiModel reply;
  std::exception_ptr failure;
};

// SignHash copies the body it is given, so the test can compare it with the caller's model
// afterwards. The chain method returns the bag string as the response stream.
class FakeSigningRequestsClient final : public Api::ISigningRequestsTarnwickApiClient {
 public:
  Api::SwaggerResponse<Api::SigningRequestsSignHashResultApiModel> SignHashAsync(
      const Core::Guid&, const Api::SigningRequestsSignHashApiModel* body,
      Core::CancellationToken) override {
    seen = CurrentSections();
    sent = *body;
    if (failure) std::rethrow_exception(failure);
    return {201, {}, reply};
  }
  Api::FileResponse GetX509CertificateChainAsync(const Core::Guid&, const Core::Guid&,
                                                 Core::CancellationToken) override {
    seen = CurrentSections();
    if (failure) std::rethrow_exception(failure);
    return Api::FileResponse(200, {}, std::make_unique<std::istringstream>(bag), nullptr, nullptr);
  }
  SeenSections seen;
  std::optional<Api::SigningRequestsSignHashApiModel> sent;
  Api::SigningRequestsSignHashResultApiModel reply;
  std::string bag;
  std::exception_ptr failure;
};

class KorvaneFrontendClientTest : public ::testing::Test {
 protected:
  KorvaneFrontendClientTest() {
    KorvaneOptions options;
    options.ApiUrl = Core::Uri("https://service.example:8443/api");
    options.OrganizationId = Core::Guid::TryParse(kOrganizationId);
    options.ApiToken = "the-api-token";
    // Held by shared_ptr so a test can change the options after the client exists. The first test
    // shows that the client reads them again at each call.
    options_ = std::make_shared<KorvaneOptions>(options);
  }

  // Builds a new client on every call, sharing the same fakes, options and logger. The
  // certificates client is a real object with a placeholder base URL because there is no fake for
  // it.
  KorvaneFrontendClient Client() {
    return KorvaneFrontendClient(signingRequests_,
                                 std::make_shared<Api::CertificatesTarnwickApiClient>(
                                     "https://x.example/", nullptr, apiOptions_),
                                 cryptoki_, options_, logger_);
  }

  // A complete RSA policy that maps without error. The cases below break one or two members at a
  // time, and the end of MapsKeyTypesExactlyAndOnlyTheGroupsOwnDetails checks the bytes its Base64
  // members decode to.
  static Api::MySigningPolicyGetApiModel RsaPolicy(const std::string& slug) {
    Api::MySigningPolicyGetApiModel sp;
    sp.SigningPolicySlug = slug;
    sp.ProjectSlug = "project";
    sp.KeySizeInBits = 2048;
    sp.RsaParameters = Api::RsaParametersGetApiModel{"AQAB", "AAEC"};
    sp.SigningPolicyId = *Core::Guid::TryParse("11111111-2222-3333-4444-555555555555");
    sp.CertificateBytes = "MAA=";
    sp.KeyType = "Rsa";
    sp.PublicKeyBytes = "BAU=";
    return sp;
  }

  std::shared_ptr<FakeCryptokiClient> cryptoki_ = std::make_shared<FakeCryptokiClient>();
  std::shared_ptr<FakeSigningRequestsClient> signingRequests_ =
      std::make_shared<FakeSigningRequestsClient>();
  std::shared_ptr<const Api::TarnwickApiClientOptions> apiOptions_ =
      std::make_shared<const Api::TarnwickApiClientOptions>();
  std::shared_ptr<KorvaneOptions> options_;
  std::shared_ptr<Tarnwick::Testing::CapturingLogger> logger_ =
      std::make_shared<Tarnwick::Testing::CapturingLogger>();
};

TEST_F(KorvaneFrontendClientTest, EachCallRunsWithTheConfiguredBaseUrlAndTokenOnly) {
  cryptoki_->reply.SigningPolicies = {RsaPolicy("a")};
  KorvaneFrontendClient client = Client();
  client.MySigningPoliciesAsync(std::string("project"), std::string("a"));
  EXPECT_EQ(cryptoki_->seen.baseUrl, "https://service.example:8443/api/");
  EXPECT_EQ(cryptoki_->seen.bearerToken, "the-api-token");
  EXPECT_EQ(std::get<0>(cryptoki_->requested), kOrganizationId);
  // Dummy certificates are off in these options, so Yes is requested.
  EXPECT_EQ(std::get<3>(cryptoki_->requested), Api::IncludeGpgKeys::Yes);
  EXPECT_EQ(Api::TarnwickApiClientBaseUrlSection::Current(), nullptr);
  EXPECT_EQ(Api::TarnwickApiClientBearerTokenSection::Current(), nullptr);

  // The options are read anew at each call.
  options_->ApiUrl = Core::Uri("https://other.example/api/");
  options_->ApiToken = "other-token";
  options_->IncludeDummyX509CertificateForGpgKeys = true;
  client.MySigningPoliciesAsync(std::string("project"), std::string("a"));
  EXPECT_EQ(cryptoki_->seen.baseUrl, "https://other.example/api/");
  EXPECT_EQ(cryptoki_->seen.bearerToken, "other-token");
  EXPECT_EQ(std::get<3>(cryptoki_->requested),
            Api::IncludeGpgKeys::YesWithDummyX509CertificateBytes);
}

TEST_F(KorvaneFrontendClientTest, RestFailuresAreTranslatedAndOthersPassUnchanged) {
  Core::HeaderMap headers;
  headers.Set("Content-Type", {"application/problem+json"});
  Api::ProblemDetails details;
  details.Title = "Not Found";
  details.Status = 404;
  KorvaneFrontendClient client = Client();

  // A REST exception typed with ProblemDetails becomes KorvaneClientProblemDetailsException, which
  // keeps the status, headers and details. Its message adds the status, the headers as name=value
  // and the details serialized with every standard member.
  cryptoki_->failure = std::make_exception_ptr(Api::TarnwickApiClientException<Api::ProblemDetails>(
      "Not Found", 404, std::string("{}"), headers, details));
  try {
    client.MySigningPoliciesAsync(std::nullopt, std::nullopt);
    ADD_FAILURE();
  } catch (const KorvaneClientProblemDetailsException& e) {
    EXPECT_EQ(e.StatusCode(), 404);
    EXPECT_EQ(e.Headers(), headers);
    EXPECT_EQ(e.ProblemDetails().Title, "Not Found");
    EXPECT_EQ(e.Message(),
              "Not Found (StatusCode=404, Headers=[Content-Type=application/problem+json], "
              "ProblemDetails={\"type\":null,\"title\":\"Not Found\",\"status\":404,"
              "\"detail\":null,\"instance\":null})");
    for (const char* key : {"HttpStatusCode", "HttpResponse", "HttpHeaders", "Result"}) {
      EXPECT_TRUE(e.Data().Contains(key)) << key;
    }
  }

  // Without typed details, the 500 becomes a KorvaneClientResponseException. Its message is the
  // REST message followed by the status and an empty header list, and the REST exception stays as
  // its InnerException.
  signingRequests_->failure = std::make_exception_ptr(Api::TarnwickApiClientException<>(
      "The HTTP status code of the response was not expected (500).", 500, std::string("oops"),
      {}));
  try {
    client.GetX509CertificateChainForSigningRequestAsync(Core::Guid());
    ADD_FAILURE();
  } catch (const KorvaneClientProblemDetailsException&) {
    ADD_FAILURE();
  } catch (const KorvaneClientResponseException& e) {
    EXPECT_EQ(e.StatusCode(), 500);
    EXPECT_EQ(e.Message(),
              "The HTTP status code of the response was not expected (500). (StatusCode=500, "
              "Headers=[])");
    ASSERT_NE(e.InnerException(), nullptr);
  }

  // A timeout is passed through as the same exception type, together with its Data entries.
  Core::TimeoutRejectedException timeout("The operation didn't complete within the allowed time.");
  timeout.Data().Set("LastHttpStatusCode", int64_t{429});
  cryptoki_->failure = std::make_exception_ptr(timeout);
  try {
    client.MySigningPoliciesAsync(std::nullopt, std::nullopt);
    ADD_FAILURE();
  } catch (const Core::TimeoutRejectedException& e) {
    EXPECT_TRUE(e.Data().Contains("LastHttpStatusCode"));
  }
  // An HttpRequestException also passes through untranslated. The sections are checked again
  // afterwards to show that they are closed after a failure.
  signingRequests_->failure =
      std::make_exception_ptr(Core::HttpRequestException("Connection refused"));
  auto model = Api::SigningRequestsSignHashApiModel{};
  model.HashSigningData->Hash = Core::Bytes(32, 1);
  EXPECT_THROW(client.SignHashAsync(&model), Core::HttpRequestException);
  EXPECT_EQ(Api::TarnwickApiClientBaseUrlSection::Current(), nullptr);
  EXPECT_EQ(Api::TarnwickApiClientBearerTokenSection::Current(), nullptr);
}

// The decoder's messages for a null input and a malformed input. The cases expect them word for
// word.
constexpr const char* kNullBase64 = "Value cannot be null. (Parameter 's')";
constexpr const char* kMalformedBase64 =
    "The input is not a valid Base-64 string as it contains a non-base 64 character, more than "
    "two padding characters, or an illegal character among the padding characters.";

TEST_F(KorvaneFrontendClientTest, MapsKeyTypesExactlyAndOnlyTheGroupsOwnDetails) {
  // The order of the checks can be read from the cases. Certificate bytes are decoded first, then
  // the public key, then the parameter block for the key type is asserted, then the RSA exponent
  // and modulus are decoded, and last the record's slug guards run. Key type matching is
  // case-sensitive, so 'rsa' and 'RSA' are unknown, and a missing key type is reported as ''. A
  // missing certificate is allowed.
  struct Case {
    const char* name;
    std::function<void(Api::MySigningPolicyGetApiModel&)> change;
    const char* expectedFailure;  // null when the mapping succeeds
  } cases[] = {
      {"rsa", [](auto&) {}, nullptr},
      {"lower-case key type", [](auto& sp) { sp.KeyType = "rsa"; },
       "Tarnwick API returned unknown key type 'rsa'."},
      {"upper-case key type", [](auto& sp) { sp.KeyType = "RSA"; },
       "Tarnwick API returned unknown key type 'RSA'."},
      {"no key type", [](auto& sp) { sp.KeyType.reset(); },
       "Tarnwick API returned unknown key type ''."},
      {"no RSA parameters", [](auto& sp) { sp.RsaParameters.reset(); },
       "AssertNotNull for parameter 'sp.RsaParameters' failed"},
      {"EC without parameters", [](auto& sp) { sp.KeyType = "Ecdsa"; },
       "AssertNotNull for parameter 'sp.EcParameters' failed"},
      {"EC without OID",
       [](auto& sp) {
         // An empty EC block passes the parameter assertion but then fails the record's guard on
         // its curve OID.
         sp.KeyType = "Ecdsa";
         sp.EcParameters.emplace();
       },
       "[NullGuard] CurveOid is null. (Parameter 'CurveOid')"},
      {"ML-DSA without parameters", [](auto& sp) { sp.KeyType = "Mldsa"; },
       "AssertNotNull for parameter 'sp.MldsaParameters' failed"},
      {"ML-DSA-66",
       [](auto& sp) {
         // ML-DSA-66 is not a known set. ML-DSA-44, ML-DSA-65 and ML-DSA-87 all map in the loop
         // below.
         sp.KeyType = "Mldsa";
         sp.MldsaParameters = Api::MldsaParametersGetApiModel{"ML-DSA-66"};
       },
       "Tarnwick API returned unknown ML-DSA parameter set 'ML-DSA-66'."},
      // The Base64 members fail at their own step, with the decoder's error,
      // before the checks of the later steps.
      {"no public key", [](auto& sp) { sp.PublicKeyBytes.reset(); }, kNullBase64},
      {"no public key and no RSA parameters",
       [](auto& sp) {
         // The public key is decoded before the RSA parameter assertion, so the null decoder
         // message wins.
         sp.PublicKeyBytes.reset();
         sp.RsaParameters.reset();
       },
       kNullBase64},
      {"malformed public key and no RSA parameters",
       [](auto& sp) {
         // A malformed value gives the decoder's format message instead of the null message.
         sp.PublicKeyBytes = "not base64!";
         sp.RsaParameters.reset();
       },
       kMalformedBase64},
      {"no public key and no project slug",
       [](auto& sp) {
         // The project slug guard runs after decoding, so the public key error is reported first.
         sp.PublicKeyBytes.reset();
         sp.ProjectSlug.reset();
       },
       kNullBase64},
      {"malformed certificate before a missing public key",
       [](auto& sp) {
         // The certificate is decoded before the public key, so the truncated certificate fails
         // first.
         sp.CertificateBytes = "MAA";
         sp.PublicKeyBytes.reset();
       },
       kMalformedBase64},
      {"no public exponent", [](auto& sp) { sp.RsaParameters->PublicExponent.reset(); },
       kNullBase64},
      {"no modulus", [](auto& sp) { sp.RsaParameters->Modulus.reset(); }, kNullBase64},
      {"malformed modulus and no project slug",
       [](auto& sp) {
         // Padding in the middle makes the modulus malformed. Because decoding comes before the
         // slug guard, the format message wins.
         sp.RsaParameters->Modulus = "AA=A";
         sp.ProjectSlug.reset();
       },
       kMalformedBase64},
      {"no public exponent, malformed modulus",
       [](auto& sp) {
         // The exponent is decoded before the modulus, so the null exponent is reported and the
         // malformed modulus is not reached.
         sp.RsaParameters->PublicExponent.reset();
         sp.RsaParameters->Modulus = "@@@@";
       },
       kNullBase64},
      // Without a certificate the mapping goes on.
      {"no certificate", [](auto& sp) { sp.CertificateBytes.reset(); }, nullptr},
      {"no project slug", [](auto& sp) { sp.ProjectSlug.reset(); },
       "[NullGuard] ProjectSlug is null. (Parameter 'ProjectSlug')"},
      {"no policy slug", [](auto& sp) { sp.SigningPolicySlug.reset(); },
       "[NullGuard] SigningPolicySlug is null. (Parameter 'SigningPolicySlug')"},
  };
  for (const Case& c : cases) {
    Api::MySigningPolicyGetApiModel sp = RsaPolicy("p");
    c.change(sp);
    try {
      FrontendCertificate mapped = KorvaneFrontendClient::MapSigningPolicy(sp);
      EXPECT_EQ(c.expectedFailure, nullptr) << c.name;
    } catch (const std::exception& e) {
      ASSERT_NE(c.expectedFailure, nullptr) << c.name << ": " << e.what();
      EXPECT_EQ(std::string(e.what()), c.expectedFailure) << c.name;
    }
  }
  // The malformed public key is reported as Core::FormatException.
  EXPECT_THROW(
      [] {
        Api::MySigningPolicyGetApiModel sp = RsaPolicy("p");
        sp.PublicKeyBytes = "not base64!";
        KorvaneFrontendClient::MapSigningPolicy(sp);
      }(),
      Core::FormatException);

  // Key details of other groups in the reply are not taken.
  for (const char* parameterSet : {"ML-DSA-44", "ML-DSA-65", "ML-DSA-87"}) {
    // Only the group named by KeyType yields key info. The EC parameters added here are ignored
    // for ML-DSA, and below they are ignored for RSA as well.
    Api::MySigningPolicyGetApiModel sp = RsaPolicy("p");
    sp.KeyType = "Mldsa";
    sp.EcParameters = Api::EcParametersGetApiModel{"1.3.132.0.34"};
    sp.MldsaParameters = Api::MldsaParametersGetApiModel{parameterSet};
    Models::Certificate certificate = KorvaneFrontendClient::MapSigningPolicy(sp).Certificate();
    ASSERT_TRUE(certificate.MldsaKeyInfo().has_value());
    EXPECT_FALSE(certificate.RsaKeyInfo() || certificate.EcdsaKeyInfo());
  }
  Api::MySigningPolicyGetApiModel rsa = RsaPolicy("p");
  rsa.EcParameters = Api::EcParametersGetApiModel{"1.3.132.0.34"};
  FrontendCertificate mapped = KorvaneFrontendClient::MapSigningPolicy(rsa);
  // These are the decoded values of RsaPolicy's Base64 members.
  EXPECT_EQ(*mapped.Certificate().RsaKeyInfo()->PublicExponent(), (Core::Bytes{1, 0, 1}));
  EXPECT_EQ(*mapped.Certificate().RsaKeyInfo()->Modulus(), (Core::Bytes{0, 1, 2}));
  EXPECT_EQ(*mapped.Certificate().CertificateBytes(), (Core::Bytes{0x30, 0}));
  EXPECT_EQ(*mapped.Certificate().PublicKeyBytes(), (Core::Bytes{4, 5}));
  EXPECT_FALSE(mapped.Certificate().EcdsaKeyInfo().has_value());
  // ToString lists the record's members and nests the certificate's own ToString.
  EXPECT_EQ(mapped.ToString(),
            "FrontendCertificate { SigningPolicyId = 11111111-2222-3333-4444-555555555555, "
            "ProjectSlug = project, SigningPolicySlug = p, Certificate = " +
                mapped.Certificate().ToString() + " }");
}

TEST_F(KorvaneFrontendClientTest, CompletesOnlyMetadataWithoutASourceProcess) {
  // The token appears both inside one argument and as a whole argument. Each occurrence becomes
  // <RedactedApiToken>, and the argument 'a b', which contains a space, is quoted.
  const std::vector<std::string> argv = {"/usr/bin/notation-tarnwick", "sign",
                                         "--token=the-api-token", "a b", "the-api-token"};
  Api::SigningRequestsSignMetadataApiModel completed =
      KorvaneFrontendClient::CompleteMetadata(std::nullopt, "the-api-token", argv);
  ASSERT_TRUE(completed.SourceProcess.has_value());
  EXPECT_EQ(completed.SourceProcess->CommandLine,
            "/usr/bin/notation-tarnwick sign --token=<RedactedApiToken> \"a b\" "
            "<RedactedApiToken>");
  EXPECT_EQ(completed.SourceProcess->User, Utilities::EnvironmentUtility::GetUserName());
  ASSERT_TRUE(completed.SourceProcess->OperatingSystem.has_value());
  EXPECT_EQ(completed.SourceProcess->OperatingSystem->Type, "Linux");
  EXPECT_EQ(completed.SourceProcess->OperatingSystem->Version,
            Utilities::EnvironmentUtility::GetOSVersion());
  EXPECT_EQ(completed.SourceProcess->OperatingSystem->Architecture,
            Utilities::EnvironmentUtility::GetOSArchitecture());

  // Empty metadata is filled in; a source process the caller set stays.
  EXPECT_TRUE(KorvaneFrontendClient::CompleteMetadata(Api::SigningRequestsSignMetadataApiModel{},
                                                      "the-api-token", argv)
                  .SourceProcess.has_value());
  // A source process set by the caller is returned unchanged, even with an empty token, because no
  // command line has to be built or redacted.
  Api::SigningRequestsSignMetadataApiModel mine;
  mine.SourceProcess.emplace();
  mine.SourceProcess->User = "someone";
  EXPECT_EQ(KorvaneFrontendClient::CompleteMetadata(mine, "", argv), mine);

  // When a source process has to be built, an empty token is rejected.
  EXPECT_THROW(KorvaneFrontendClient::CompleteMetadata(std::nullopt, "", argv),
               Core::ArgumentException);
  // The process's own command line: this test binary's.
  EXPECT_EQ(KorvaneFrontendClient::CompleteMetadata(std::nullopt, "the-api-token")
                .SourceProcess->CommandLine,
            Utilities::EnvironmentUtility::GetCommandLine("the-api-token"));
}

TEST_F(KorvaneFrontendClientTest, SignHashCompletesTheCallersModelAndReadsTheReply) {
  signingRequests_->reply.SigningRequestId =
      *Core::Guid::TryParse("0b6c2f4e-1a2b-4c3d-8e9f-a0b1c2d3e4f5");
  signingRequests_->reply.HashSigningResult->Signature = Core::Bytes{9, 8, 7};
  Api::SigningRequestsSignHashApiModel model;
  // Metadata is unset, so SignHash completes it in this very model.
  model.HashSigningData->Hash = Core::Bytes(32, 1);
  FrontendSignature signature = Client().SignHashAsync(&model);
  EXPECT_EQ(signature.SigningRequestId(), signingRequests_->reply.SigningRequestId);
  EXPECT_EQ(*signature.Signature(), (Core::Bytes{9, 8, 7}));
  // ToString prints 'byte[]' in place of the signature bytes.
  EXPECT_EQ(signature.ToString(),
            "FrontendSignature { SigningRequestId = 0b6c2f4e-1a2b-4c3d-8e9f-a0b1c2d3e4f5, "
            "Signature = byte[] }");
  ASSERT_TRUE(model.HashSigningData->Metadata.has_value());
  // The fake's copy of the sent body equals the model after the call, so the metadata was written
  // into the caller's object before the request was sent.
  EXPECT_EQ(signingRequests_->sent, model);

  // A result without a signature fails with the record's guard.
  signingRequests_->reply.HashSigningResult->Signature.reset();
  // With the signature reset in the reply, FrontendSignature's null guard throws while the result
  // is being read.
  try {
    Client().SignHashAsync(&model);
    ADD_FAILURE();
  } catch (const Core::ArgumentNullException& e) {
    EXPECT_EQ(e.Message(), "[NullGuard] Signature is null. (Parameter 'Signature')");
  }
  try {
    // A null model is rejected by its own guard.
    Client().SignHashAsync(nullptr);
    ADD_FAILURE();
  } catch (const Core::ArgumentNullException& e) {
    EXPECT_EQ(e.Message(), "[NullGuard] model is null. (Parameter 'model')");
  }
}

TEST_F(KorvaneFrontendClientTest, DecodesTheChainInStoredOrder) {
  // The certificates are put into the bag out of chain order (root, leaf, intermediate), so the
  // checks below show the decoded list keeps the bag's order.
  const std::string root = Tarnwick::Testing::MakeCertificateDer("Root", "Root", 1);
  const std::string leaf = Tarnwick::Testing::MakeCertificateDer("Leaf", "Intermediate", 2);
  const std::string intermediate = Tarnwick::Testing::MakeCertificateDer("Intermediate", "Root", 3);
  signingRequests_->bag = Tarnwick::Testing::MakePkcs7CertificateBag({root, leaf, intermediate});
  FrontendCertificateChain chain =
      Client().GetX509CertificateChainForSigningRequestAsync(Core::Guid());
  ASSERT_EQ(chain.Chain()->size(), 3u);
  EXPECT_EQ((*chain.Chain())[0]->Subject(), "CN=Root");
  EXPECT_EQ((*chain.Chain())[1]->Subject(), "CN=Leaf");
  EXPECT_EQ((*chain.Chain())[2]->Subject(), "CN=Intermediate");
  EXPECT_EQ(chain.ToString(),
            "FrontendCertificateChain { Chain = IReadOnlyList<X509Certificate2> }");

  // An empty body is not a valid bag and throws CryptographicException, which is not translated.
  signingRequests_->bag = "";
  EXPECT_THROW(Client().GetX509CertificateChainForSigningRequestAsync(Core::Guid()),
               Core::CryptographicException);
  try {
    // The static loader guards its stream argument itself.
    KorvaneFrontendClient::LoadCertificateChainAsync(nullptr);
    ADD_FAILURE();
  } catch (const Core::ArgumentNullException& e) {
    EXPECT_EQ(e.Message(), "[NullGuard] stream is null. (Parameter 'stream')");
  }
}

TEST_F(KorvaneFrontendClientTest, GuardsItsConstructorArgumentsInOrder) {
  auto certificates = std::make_shared<Api::CertificatesTarnwickApiClient>("https://x.example/",
                                                                           nullptr, apiOptions_);
  auto message = [](auto&& construct) -> std::string {
    try {
      construct();
    } catch (const Core::ArgumentNullException& e) {
      return e.Message();
    }
    return "no failure";
  };
  // Each step supplies one more argument, so each message names the first null parameter in the
  // order the constructor takes them.
  EXPECT_EQ(message([&] { KorvaneFrontendClient(nullptr, nullptr, nullptr, nullptr, nullptr); }),
            "[NullGuard] signingRequestsTarnwickApiClient is null. (Parameter "
            "'signingRequestsTarnwickApiClient')");
  EXPECT_EQ(
      message([&] { KorvaneFrontendClient(signingRequests_, nullptr, nullptr, nullptr, nullptr); }),
      "[NullGuard] certificatesTarnwickApiClient is null. (Parameter "
      "'certificatesTarnwickApiClient')");
  EXPECT_EQ(message([&] {
              KorvaneFrontendClient(signingRequests_, certificates, nullptr, nullptr, nullptr);
            }),
            "[NullGuard] cryptokiTarnwickApiClient is null. (Parameter "
            "'cryptokiTarnwickApiClient')");
  EXPECT_EQ(message([&] {
              KorvaneFrontendClient(signingRequests_, certificates, cryptoki_, nullptr, nullptr);
            }),
            "[NullGuard] options is null. (Parameter 'options')");
  EXPECT_EQ(message([&] {
              KorvaneFrontendClient(signingRequests_, certificates, cryptoki_, options_, nullptr);
            }),
            "[NullGuard] logger is null. (Parameter 'logger')");
}

TEST(FrontendRecordsTest, GuardMembersAndCompareByIdentity) {
  auto bytes = std::make_shared<const Core::Bytes>(Core::Bytes{1});
  const Core::Guid id = *Core::Guid::TryParse("0b6c2f4e-1a2b-4c3d-8e9f-a0b1c2d3e4f5");
  // Equality compares the signature pointer, not the bytes. The same ID with the same buffer is
  // equal, but a copy holding equal bytes is not.
  EXPECT_EQ(FrontendSignature(id, bytes), FrontendSignature(id, bytes));
  EXPECT_FALSE(FrontendSignature(id, bytes) ==
               FrontendSignature(id, std::make_shared<const Core::Bytes>(Core::Bytes{1})));
  EXPECT_THROW(FrontendSignature(id, nullptr), Core::ArgumentNullException);
  EXPECT_THROW(FrontendCertificateChain(nullptr), Core::ArgumentNullException);
  try {
    // A FrontendCertificate without a certificate fails its guard on the member Certificate.
    FrontendCertificate(id, std::string("p"), std::string("s"), std::nullopt);
    ADD_FAILURE();
  } catch (const Core::ArgumentNullException& e) {
    EXPECT_EQ(e.Message(), "[NullGuard] Certificate is null. (Parameter 'Certificate')");
  }
}

}  // namespace
}  // namespace Tarnwick::Korvanes::BaseLibrary::Clients::Frontend
