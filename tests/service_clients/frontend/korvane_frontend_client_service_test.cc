// The frontend client registered with AddKorvaneFrontendClient, against the
// bundled signing service over HTTPS on 127.0.0.1: what it sends, how it
// reads the replies and how it reports failures.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base_library/clients/korvane_client_exception.h"
#include "base_library/configuration/korvane_options.h"
#include "base_library/core/exception.h"
#include "base_library/core/service_collection.h"
#include "base_library/platform/environment/environment_utility.h"
#include "service_clients/api_client/tarnwick_api_client_exception.h"
#include "service_clients/api_client/tarnwick_api_client_sections.h"
#include "service_clients/frontend/korvane_frontend_client.h"
#include "service_clients/frontend/service_collection_extensions.h"
#include "tests/support/capturing_logger.h"
#include "tests/support/crypto_check.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/test_service.h"

namespace Tarnwick::Korvanes::BaseLibrary::Clients::Frontend {
namespace {

namespace Api = Application::Clients::ApiClient;
using Configuration::KorvaneOptions;
using Json = nlohmann::json;
using Tarnwick::Testing::CapturingLogger;
using Tarnwick::Testing::RecordedRequest;
using Tarnwick::Testing::ScopedEnvironmentVariable;
using Tarnwick::Testing::TestService;

// One capturing logger per category.
class CapturingLoggerFactory final : public Core::ILoggerFactory {
 public:
  // Returns the single logger for a category and creates it on first request. Later lookups by the
  // test therefore see every line the client wrote under that category.
  std::shared_ptr<Core::ILogger> CreateLogger(const std::string& category) override {
    auto& logger = loggers_[category];
    if (!logger) logger = std::make_shared<CapturingLogger>();
    return logger;
  }
  // An unknown category gives an empty list and does not create a logger, so looking up a category
  // does not change the factory.
  std::vector<std::string> Messages(const std::string& category, Core::LogLevel level) {
    auto it = loggers_.find(category);
    return it == loggers_.end() ? std::vector<std::string>{} : it->second->Messages(level);
  }
  std::vector<CapturingLogger::Line> Lines(const std::string& category) {
    auto it = loggers_.find(category);
    return it == loggers_.end() ? std::vector<CapturingLogger::Line>{} : it->second->Lines();
  }

 private:
  std::map<std::string, std::shared_ptr<CapturingLogger>> loggers_;
};

// Turns a byte buffer into a std::string so it can be compared with the strings that the
// certificate helpers return.
std::string Text(const Core::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

class FrontendClientServiceTest : public ::testing::Test {
 protected:
  explicit FrontendClientServiceTest(Json config = TestService::DefaultConfig())
      : service_(std::move(config)),
        ca_("SSL_CERT_FILE", service_.CaFile().string()),
        noProxy_("NO_PROXY", "127.0.0.1"),
        noProxyLower_("no_proxy", "127.0.0.1"),
        httpsProxy_("https_proxy", std::nullopt),
        httpsProxyUpper_("HTTPS_PROXY", std::nullopt),
        httpProxy_("http_proxy", std::nullopt) {}

  // Builds options that point at the running service. Tests that need a broken setting take this
  // and change one field, so every other value still matches the live service.
  KorvaneOptions Options() const {
    KorvaneOptions options;
    options.ApiUrl = Core::Uri(service_.ApiUrl());
    options.OrganizationId = Core::Guid::TryParse(service_.OrganizationId());
    options.ApiToken = service_.ApiToken();
    options.ServiceUnavailableTimeoutInSeconds = 30;
    options.HttpRequestTimeoutInSeconds = 20;
    return options;
  }

  // A client in a container of its own, kept until the test ends.
  IKorvaneFrontendClient& Client(const KorvaneOptions& options) {
    // Each call makes a new container. The lambda holds a copy of logs_, so every client this
    // fixture creates logs into the same capturing factory.
    Core::ServiceCollection services;
    services.AddSingleton<Core::ILoggerFactory>(
        [logs = logs_](Core::ServiceProvider&) -> std::shared_ptr<Core::ILoggerFactory> {
          return logs;
        });
    AddKorvaneFrontendClient(services, userAgent_, options);
    // The container and the resolved client are both kept in fixture vectors. The returned
    // reference stays valid because clients_ holds the shared_ptr behind it until the fixture is
    // destroyed.
    containers_.push_back(services.BuildServiceProvider());
    clients_.push_back(containers_.back()->GetRequiredService<IKorvaneFrontendClient>());
    return *clients_.back();
  }
  IKorvaneFrontendClient& Client() { return Client(Options()); }

  std::vector<std::string> ClientMessages(Core::LogLevel level) {
    return logs_->Messages(KorvaneFrontendClient::kLoggerCategory, level);
  }

  // Builds a request for the bundled test project. The bytes of the digest string become the hash
  // as they are, and metadata is left unset, so the client has to complete it.
  static Api::SigningRequestsSignHashApiModel Model(const std::string& slug,
                                                    const std::string& digest) {
    Api::SigningRequestsSignHashApiModel model;
    model.ProjectSlug = Tarnwick::Testing::kTestProjectSlug;
    model.SigningPolicySlug = slug;
    model.HashSigningData->Hash = Core::Bytes(digest.begin(), digest.end());
    return model;
  }

  // The expected User-Agent is the product name and version from userAgent_, followed by the OS
  // version in parentheses, for example 'Tarnwick.Korvanes.Notation/6.2.0 (<os version>)'. With
  // the empty library list, nothing follows the closing parenthesis.
  void ExpectCommonHeaders(const RecordedRequest& request, const std::string& accept) {
    EXPECT_EQ(request.Header("Authorization"), "Bearer " + service_.ApiToken());
    EXPECT_EQ(request.Header("Accept"), accept);
    EXPECT_EQ(
        request.Header("User-Agent"),
        "Tarnwick.Korvanes.Notation/6.2.0 (" + Utilities::EnvironmentUtility::GetOSVersion() + ")");
  }

  TestService service_;
  ScopedEnvironmentVariable ca_, noProxy_, noProxyLower_, httpsProxy_, httpsProxyUpper_, httpProxy_;
  UserAgentInformation userAgent_{"Tarnwick.Korvanes.Notation", "6.2.0",
                                  std::make_shared<const UserAgentInformation::LibraryList>()};
  // Shared by every client this fixture makes. ClientMessages reads it under the client's logger
  // category.
  std::shared_ptr<CapturingLoggerFactory> logs_ = std::make_shared<CapturingLoggerFactory>();
  std::vector<std::unique_ptr<Core::ServiceProvider>> containers_;
  std::vector<std::shared_ptr<IKorvaneFrontendClient>> clients_;
};

TEST_F(FrontendClientServiceTest, ListsTheMatchingPolicyAsACertificate) {
  std::vector<FrontendCertificate> policies =
      Client().MySigningPoliciesAsync(std::string("test-project"), std::string("rsa-3072"));

  // The service records requests per operation, so a count of one shows that the listing was sent
  // exactly once.
  auto requests = service_.Requests(Tarnwick::Testing::kOperationMySigningPolicies);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  // Both slugs are sent as query parameters. includeGpgKeys=Yes is added because the default
  // options leave dummy certificates off.
  EXPECT_EQ(requests[0].target,
            "/api/v1/" + service_.OrganizationId() +
                "/Cryptoki/MySigningPolicies?projectSlug=test-project&signingPolicySlug=rsa-3072"
                "&includeGpgKeys=Yes");
  ExpectCommonHeaders(requests[0], "application/json");
  // A GET carries no body.
  EXPECT_EQ(requests[0].body, "");

  ASSERT_EQ(policies.size(), 1u);
  const auto& policy = service_.Policy("rsa-3072");
  EXPECT_EQ(policies[0].SigningPolicyId().ToString(), policy.signingPolicyId);
  EXPECT_EQ(policies[0].ProjectSlug(), "test-project");
  EXPECT_EQ(policies[0].SigningPolicySlug(), "rsa-3072");
  const Models::Certificate& certificate = policies[0].Certificate();
  EXPECT_EQ(certificate.Type(), Api::CertificateType::X509);
  EXPECT_EQ(certificate.KeyAlgorithmGroup(), Api::KeyAlgorithmGroup::Rsa);
  // A 3072-bit key gives the 384-byte modulus checked below (3072 / 8 = 384).
  EXPECT_EQ(certificate.KeySizeInBits(), 3072);
  ASSERT_NE(certificate.CertificateBytes(), nullptr);
  // The mapped certificate bytes must equal the first certificate the helper reads from the
  // policy's leaf.pem.
  EXPECT_EQ(Text(*certificate.CertificateBytes()),
            Tarnwick::Testing::CertificatesInPem(
                Tarnwick::Testing::ReadFile(policy.directory / "leaf.pem"))[0]);
  ASSERT_TRUE(certificate.RsaKeyInfo().has_value());
  EXPECT_EQ(*certificate.RsaKeyInfo()->PublicExponent(), (Core::Bytes{1, 0, 1}));
  EXPECT_EQ(certificate.RsaKeyInfo()->Modulus()->size(), 384u);
  EXPECT_FALSE(certificate.EcdsaKeyInfo() || certificate.MldsaKeyInfo());
  // The listing does not include a chain, so this stays null.
  // GetX509CertificateChainForSigningRequestAsync is the call that fetches a chain.
  EXPECT_EQ(certificate.X509CertificateChainLeafToRootBytes(), nullptr);

  // A single information line is written for the call, and it names the organization ID.
  EXPECT_EQ(ClientMessages(Core::LogLevel::kInformation),
            std::vector<std::string>{"Calling MySigningPolicies for organization ID '" +
                                     service_.OrganizationId() + "'"});
  // The sections live exactly for the call.
  EXPECT_EQ(Api::TarnwickApiClientBaseUrlSection::Current(), nullptr);
  EXPECT_EQ(Api::TarnwickApiClientBearerTokenSection::Current(), nullptr);
}

TEST_F(FrontendClientServiceTest, AsksForDummyCertificatesWhenConfiguredAndListsInReplyOrder) {
  KorvaneOptions options = Options();
  // With this switch set, includeGpgKeys changes to YesWithDummyX509CertificateBytes. When both
  // slugs are nullopt, neither appears in the query, which leaves only this one parameter.
  options.IncludeDummyX509CertificateForGpgKeys = true;
  std::vector<FrontendCertificate> policies =
      Client(options).MySigningPoliciesAsync(std::nullopt, std::nullopt);
  auto requests = service_.Requests(Tarnwick::Testing::kOperationMySigningPolicies);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].query, "includeGpgKeys=YesWithDummyX509CertificateBytes");

  // Slugs are collected in the order of the returned vector, which must match the order of the
  // service's reply.
  std::vector<std::string> slugs;
  for (const auto& p : policies) slugs.push_back(p.SigningPolicySlug());
  EXPECT_EQ(slugs, (std::vector<std::string>{"rsa-2048", "rsa-3072", "rsa-4096", "ec-256", "ec-384",
                                             "ec-521"}));
  // By the order just checked, index 5 is ec-521. Its key info is ECDSA with the curve OID from
  // the listing, and it has no RSA part.
  const Models::Certificate& ec521 = policies[5].Certificate();
  EXPECT_EQ(ec521.KeyAlgorithmGroup(), Api::KeyAlgorithmGroup::Ecdsa);
  ASSERT_TRUE(ec521.EcdsaKeyInfo().has_value());
  EXPECT_EQ(ec521.EcdsaKeyInfo()->CurveOid(), "1.3.132.0.35");
  EXPECT_FALSE(ec521.RsaKeyInfo().has_value());
}

TEST_F(FrontendClientServiceTest, AnEmptyListIsWarnedAboutWithAnyForMissingSlugs) {
  // A project slug that matches nothing returns an empty vector without throwing. The warning
  // names both filters, writes '<any>' for the slug that was left out, and points at the submitter
  // assignment.
  EXPECT_TRUE(Client().MySigningPoliciesAsync(std::string("nope"), std::nullopt).empty());
  EXPECT_EQ(ClientMessages(Core::LogLevel::kWarning),
            std::vector<std::string>{
                "MySigningPolicies returned no signing policies for organization ID '" +
                service_.OrganizationId() +
                "' (project slug 'nope', signing policy slug '<any>'). Check that the API "
                "token's user is assigned to the signing policy as a submitter."});
}

TEST_F(FrontendClientServiceTest, MissingConnectionValuesFailBeforeAnythingIsLoggedOrSent) {
  // When both values are missing, the organization ID message is expected, so that check comes
  // before the token check.
  struct Case {
    bool organizationId;
    bool apiToken;
    const char* expected;
  } cases[] = {
      {false, false,
       "Configuration exception: organization ID is required but neither provided by the "
       "signing tool nor the environment variable 'TARNWICK_ORGANIZATION_ID' nor the "
       "configuration file property 'OrganizationId'."},
      {false, true,
       "Configuration exception: organization ID is required but neither provided by the "
       "signing tool nor the environment variable 'TARNWICK_ORGANIZATION_ID' nor the "
       "configuration file property 'OrganizationId'."},
      {true, false,
       "Configuration exception: API token is required but neither provided by the signing "
       "tool nor the environment variable 'TARNWICK_API_TOKEN' nor the configuration file "
       "property 'ApiToken'."},
  };
  // Each case gets a fresh client built from full options, with only the flagged values reset.
  for (const Case& c : cases) {
    KorvaneOptions options = Options();
    if (!c.organizationId) options.OrganizationId.reset();
    if (!c.apiToken) options.ApiToken.reset();
    IKorvaneFrontendClient& client = Client(options);
    // Runs one call and requires it to throw the configuration exception. A normal return records
    // a failure that carries the expected text.
    auto expectFailure = [&](auto&& call) {
      try {
        call();
        ADD_FAILURE() << c.expected;
      } catch (const KorvaneClientConfigurationException& e) {
        EXPECT_EQ(e.Message(), c.expected);
      }
    };
    expectFailure([&] { client.MySigningPoliciesAsync(std::string("p"), std::string("s")); });
    // The chain download is checked as well, before any signing request ID could be sent.
    expectFailure([&] { client.GetX509CertificateChainForSigningRequestAsync(Core::Guid()); });
    auto model = Model("rsa-2048", std::string(32, 'x'));
    expectFailure([&] { client.SignHashAsync(&model); });
    // The check fails before metadata is completed, so the caller's model is left unchanged.
    EXPECT_FALSE(model.HashSigningData->Metadata.has_value());
  }
  // Across all cases there was no HTTP request and no log line under the client's category, so
  // validation comes before the information log and before any traffic.
  EXPECT_TRUE(service_.Requests().empty());
  EXPECT_TRUE(logs_->Lines(KorvaneFrontendClient::kLoggerCategory).empty());
}

TEST_F(FrontendClientServiceTest, AnEmptyTokenIsSentButCannotBeRedacted) {
  KorvaneOptions options = Options();
  // The token is present but empty. Unlike a reset token, it gets past the configuration check and
  // is sent.
  options.ApiToken = "";
  IKorvaneFrontendClient& client = Client(options);
  try {
    client.MySigningPoliciesAsync(std::string("test-project"), std::string("rsa-2048"));
    ADD_FAILURE();
  } catch (const KorvaneClientProblemDetailsException& e) {
    // The service rejects the blank bearer token with 401 and problem details.
    EXPECT_EQ(e.StatusCode(), 401);
  }
  auto requests = service_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  auto authorization = requests[0].Header("Authorization").value_or("");
  // The trailing space after Bearer may be trimmed on the way, so both forms are accepted.
  EXPECT_TRUE(authorization == "Bearer" || authorization == "Bearer ") << authorization;

  auto model = Model("rsa-2048", std::string(32, 'x'));
  // The model has no source process, so SignHash must build one and redact the token from the
  // command line. CompleteMetadata rejects an empty token with ArgumentException. This happens
  // before sending and before logging, so the request count stays at one and the only information
  // line is the listing's.
  EXPECT_THROW(client.SignHashAsync(&model), Core::ArgumentException);
  EXPECT_EQ(service_.Requests().size(), 1u);
  EXPECT_EQ(ClientMessages(Core::LogLevel::kInformation).size(), 1u);  // only the listing
}

TEST_F(FrontendClientServiceTest, SignsTheHashWithTheSourceProcessFilledIn) {
  // A real SHA-256 digest, so the service can sign it with the ec-256 key and the result can be
  // verified against the leaf below.
  const std::string digest = Tarnwick::Testing::ShaDigest("payload", 256);
  auto model = Model("ec-256", digest);
  FrontendSignature signature = Client().SignHashAsync(&model);

  auto requests = service_.Requests(Tarnwick::Testing::kOperationSignHash);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target,
            "/api/v1/" + service_.OrganizationId() + "/SigningRequests/SignHash");
  ExpectCommonHeaders(requests[0], "application/json");
  EXPECT_EQ(requests[0].Header("Content-Type"), "application/json");

  // The caller's model holds the metadata it was sent with.
  ASSERT_TRUE(model.HashSigningData->Metadata && model.HashSigningData->Metadata->SourceProcess);
  const auto& sourceProcess = *model.HashSigningData->Metadata->SourceProcess;
  // The expected command line is this process's own, as GetCommandLine returns it with the
  // configured API token redacted.
  EXPECT_EQ(sourceProcess.CommandLine,
            Utilities::EnvironmentUtility::GetCommandLine(service_.ApiToken()));
  EXPECT_EQ(sourceProcess.User, Utilities::EnvironmentUtility::GetUserName());
  ASSERT_TRUE(sourceProcess.OperatingSystem.has_value());
  // This expectation assumes the tests run on Linux.
  EXPECT_EQ(sourceProcess.OperatingSystem->Type, "Linux");
  EXPECT_EQ(sourceProcess.OperatingSystem->Version, Utilities::EnvironmentUtility::GetOSVersion());
  EXPECT_EQ(sourceProcess.OperatingSystem->Architecture,
            Utilities::EnvironmentUtility::GetOSArchitecture());

  // The JSON body carries the same source process that was written into the caller's model, so the
  // completed model is what was serialized.
  Json body = Json::parse(requests[0].body);
  EXPECT_EQ(body["projectSlug"], "test-project");
  EXPECT_EQ(body["signingPolicySlug"], "ec-256");
  // The hash is sent as Base64 of the digest bytes.
  EXPECT_EQ(body["hashSigningData"]["hash"], Tarnwick::Testing::Base64Encode(digest));
  EXPECT_EQ(body["hashSigningData"]["metadata"]["sourceProcess"]["commandLine"],
            *sourceProcess.CommandLine);
  EXPECT_EQ(body["hashSigningData"]["metadata"]["sourceProcess"]["user"], *sourceProcess.User);
  EXPECT_EQ(body["hashSigningData"]["metadata"]["sourceProcess"]["operatingSystem"]["type"],
            "Linux");

  const auto& policy = service_.Policy("ec-256");
  std::string leaf = Tarnwick::Testing::CertificatesInPem(
      Tarnwick::Testing::ReadFile(policy.directory / "leaf.pem"))[0];
  // The test treats an empty result from CheckRawSignature as success, meaning the signature
  // verifies with the leaf certificate's key for this digest.
  EXPECT_EQ(Tarnwick::Testing::CheckRawSignature(leaf, digest, Text(*signature.Signature())), "");
  EXPECT_FALSE(signature.SigningRequestId().IsEmpty());
  // The log shows the signing policy ID as 'null' because the model sets only the slug.
  EXPECT_EQ(ClientMessages(Core::LogLevel::kInformation),
            std::vector<std::string>{"Calling SignHash for organization ID '" +
                                     service_.OrganizationId() + "' & signing policy ID 'null'"});
}

TEST_F(FrontendClientServiceTest, ASourceProcessSetByTheCallerIsSentUnchanged) {
  auto model = Model("rsa-2048", Tarnwick::Testing::ShaDigest("x", 256));
  Api::SigningRequestsSignMetadataSourceProcessApiModel mine;
  mine.CommandLine = "my command line";
  // Metadata is created and given a source process, so the client must keep it rather than build
  // its own.
  model.HashSigningData->Metadata.emplace();
  model.HashSigningData->Metadata->SourceProcess = mine;
  Client().SignHashAsync(&model);
  auto requests = service_.Requests(Tarnwick::Testing::kOperationSignHash);
  ASSERT_EQ(requests.size(), 1u);
  // The wire form keeps the declared member order.
  const std::string& body = requests[0].body;
  // Members the caller left unset are written as null and are not filled in. The four closing
  // braces end sourceProcess, metadata, hashSigningData and the body.
  EXPECT_EQ(body.substr(body.find("\"metadata\":")),
            R"("metadata":{"sourceProcess":{"operatingSystem":null,)"
            R"("commandLine":"my command line","user":null}}}})");
  EXPECT_EQ(model.HashSigningData->Metadata->SourceProcess, mine);
}

TEST_F(FrontendClientServiceTest, DownloadsTheChainInTheStoredOrder) {
  // A SHA-512 digest for the rsa-4096 policy.
  auto model = Model("rsa-4096", Tarnwick::Testing::ShaDigest("x", 512));
  FrontendSignature signature = Client().SignHashAsync(&model);
  // A second client in a new container. The chain download needs only the signing request ID from
  // the first call.
  FrontendCertificateChain chain =
      Client().GetX509CertificateChainForSigningRequestAsync(signature.SigningRequestId());

  auto requests = service_.Requests(Tarnwick::Testing::kOperationChain);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/api/v1/" + service_.OrganizationId() + "/SigningRequests/" +
                                    signature.SigningRequestId().ToString() +
                                    "/X509Certificate/Chain");
  // The chain is requested with the PKCS#7 certificate media type as Accept.
  ExpectCommonHeaders(requests[0], "application/x-pkcs7-certificates");

  // Compared with the policy's bag.p7b in the bag's own order, so the client must not reorder the
  // certificates.
  std::vector<std::string> stored = Tarnwick::Testing::CertificatesInPkcs7(
      Tarnwick::Testing::ReadFile(service_.Policy("rsa-4096").directory / "bag.p7b"));
  ASSERT_EQ(chain.Chain()->size(), stored.size());
  for (size_t i = 0; i < stored.size(); ++i) {
    EXPECT_EQ(Text((*chain.Chain())[i]->GetDer()), stored[i]) << i;
  }
  // Both clients log into the same factory, so the SignHash line comes first and back() is the
  // chain download's line.
  EXPECT_EQ(ClientMessages(Core::LogLevel::kInformation).back(),
            "Calling GetX509CertificateChain for organization ID '" + service_.OrganizationId() +
                "' & signing request ID '" + signature.SigningRequestId().ToString() + "'");
}

TEST_F(FrontendClientServiceTest, ErrorRepliesBecomeClientExceptions) {
  // 404 with problem details for a signing request the service does not know.
  try {
    // A default Guid, for which the service holds no signing request.
    Client().GetX509CertificateChainForSigningRequestAsync(Core::Guid());
    ADD_FAILURE();
  } catch (const KorvaneClientProblemDetailsException& e) {
    EXPECT_EQ(e.StatusCode(), 404);
    // rfind at position 0 tests for a prefix: the reason phrase and status, followed by the start
    // of the header list.
    EXPECT_EQ(e.Message().rfind("Not Found (StatusCode=404, Headers=[", 0), 0u) << e.Message();
    EXPECT_EQ(e.ProblemDetails().Status, 404);
    // The translated exception copies four named entries into Data and keeps the REST exception as
    // its InnerException.
    EXPECT_TRUE(e.Data().Contains("HttpStatusCode"));
    EXPECT_TRUE(e.Data().Contains("HttpResponse"));
    EXPECT_TRUE(e.Data().Contains("HttpHeaders"));
    EXPECT_TRUE(e.Data().Contains("Result"));
    ASSERT_NE(e.InnerException(), nullptr);
    EXPECT_NE(dynamic_cast<const Api::TarnwickApiClientException<>*>(e.InnerException()), nullptr);
  }
  // A wrong organization: 403 with problem details.
  KorvaneOptions options = Options();
  // A well-formed ID that is not the service's organization, which the service answers with 403.
  options.OrganizationId = Core::Guid::TryParse("00000000-0000-0000-0000-000000000001");
  try {
    Client(options).MySigningPoliciesAsync(std::string("test-project"), std::nullopt);
    ADD_FAILURE();
  } catch (const KorvaneClientProblemDetailsException& e) {
    EXPECT_EQ(e.StatusCode(), 403);
    EXPECT_EQ(e.Message().rfind("Forbidden (StatusCode=403", 0), 0u) << e.Message();
  }
  // SignHash accepts only 201.
  service_.SetFaults(Json{{"SignHash", {{"status", 200}}}});
  auto model = Model("rsa-2048", Tarnwick::Testing::ShaDigest("x", 256));
  try {
    Client().SignHashAsync(&model);
    ADD_FAILURE();
  } catch (const KorvaneClientProblemDetailsException&) {
    ADD_FAILURE() << "no problem details expected";
  } catch (const KorvaneClientResponseException& e) {
    EXPECT_EQ(e.StatusCode(), 200);
    EXPECT_EQ(e.Message().rfind("The HTTP status code of the response was not expected (200). "
                                "(StatusCode=200",
                                0),
              0u)
        << e.Message();
  }
  // Even after three failing calls, no base URL or token section is still open.
  EXPECT_EQ(Api::TarnwickApiClientBaseUrlSection::Current(), nullptr);
  EXPECT_EQ(Api::TarnwickApiClientBearerTokenSection::Current(), nullptr);
}

TEST_F(FrontendClientServiceTest, NullMembersInRepliesEndWithAClearError) {
  // The listing and SignHash get well-formed JSON in which the required member is null. Chain gets
  // a body that is not a certificate bag.
  service_.SetFaults(Json{
      {"MySigningPolicies",
       {{"status", 200},
        {"bodyText", R"({"signingPolicies":null})"},
        {"contentType", "application/json"}}},
      {"SignHash",
       {{"status", 201},
        {"bodyText",
         R"({"signingRequestId":"0b6c2f4e-1a2b-4c3d-8e9f-a0b1c2d3e4f5","hashSigningData":null,)"
         R"("hashSigningResult":null,"webLink":"x"})"},
        {"contentType", "application/json"}}},
      {"Chain", {{"status", 200}, {"body", "malformed"}}},
  });
  try {
    Client().MySigningPoliciesAsync(std::string("test-project"), std::nullopt);
    ADD_FAILURE();
  } catch (const KorvaneClientException& e) {
    // typeid requires the exact class, so a response or problem-details subclass would fail here:
    // a null member is a plain client exception.
    EXPECT_EQ(typeid(e), typeid(KorvaneClientException));
    EXPECT_EQ(e.Message(), "Tarnwick API returned null for 'signingPolicies'.");
  }
  auto model = Model("rsa-2048", Tarnwick::Testing::ShaDigest("x", 256));
  try {
    Client().SignHashAsync(&model);
    ADD_FAILURE();
  } catch (const KorvaneClientException& e) {
    EXPECT_EQ(typeid(e), typeid(KorvaneClientException));
    EXPECT_EQ(e.Message(), "Tarnwick API returned null for 'hashSigningResult'.");
  }
  // A malformed bag fails while decoding certificates and is not translated into a client
  // exception.
  EXPECT_THROW(Client().GetX509CertificateChainForSigningRequestAsync(Core::Guid()),
               Core::CryptographicException);
}

// A service whose listing misrepresents some keys.
Json ConfigWithOddPolicies() {
  // The listing overrides describe six keys. rsa-2048 is listed as it is. lower-case reports key
  // type 'rsa'. no-ec-parameters drops the EC block of an ECDSA key. ml-dsa-65 and ml-dsa-66
  // relabel RSA keys as ML-DSA with parameter sets ML-DSA-65 and ML-DSA-66. gpg lists an ECDSA key
  // as a GPG key without certificate bytes.
  Json config = TestService::DefaultConfig();
  Json policies = Json::array();
  policies.push_back(TestService::PolicyConfig("rsa-2048", "Rsa", 2048));
  Json lowerCase = TestService::PolicyConfig("lower-case", "Rsa", 2048);
  lowerCase["listingOverrides"] = {{"keyType", "rsa"}};
  policies.push_back(lowerCase);
  Json noEcParameters = TestService::PolicyConfig("no-ec-parameters", "Ecdsa", 256);
  noEcParameters["listingOverrides"] = {{"ecParameters", nullptr}};
  policies.push_back(noEcParameters);
  // The key behind this entry is RSA, so the listing still carries RSA parameters. The test below
  // checks that they are not taken.
  Json mldsa = TestService::PolicyConfig("ml-dsa-65", "Rsa", 2048);
  mldsa["listingOverrides"] = {{"keyType", "Mldsa"},
                               {"mldsaParameters", {{"parameterSet", "ML-DSA-65"}}}};
  policies.push_back(mldsa);
  Json mldsa66 = TestService::PolicyConfig("ml-dsa-66", "Rsa", 2048);
  mldsa66["listingOverrides"] = {{"keyType", "Mldsa"},
                                 {"mldsaParameters", {{"parameterSet", "ML-DSA-66"}}}};
  policies.push_back(mldsa66);
  Json gpg = TestService::PolicyConfig("gpg", "Ecdsa", 384);
  gpg["listingOverrides"] = {{"certificateType", "GpgKey"}, {"certificateBytes", nullptr}};
  policies.push_back(gpg);
  config["policies"] = policies;
  return config;
}

class OddPoliciesTest : public FrontendClientServiceTest {
 protected:
  // Passing the config to the base fixture makes the bundled service start with these policies in
  // place of the default ones.
  OddPoliciesTest() : FrontendClientServiceTest(ConfigWithOddPolicies()) {}
};

TEST_F(OddPoliciesTest, WithoutASigningPolicySlugUnmappablePoliciesAreSkipped) {
  std::vector<FrontendCertificate> policies =
      Client().MySigningPoliciesAsync(std::string("test-project"), std::nullopt);
  std::vector<std::string> slugs;
  for (const auto& p : policies) slugs.push_back(p.SigningPolicySlug());
  // Without a policy slug, a policy that fails to map is skipped and the rest come back in reply
  // order. Here three of the six remain.
  EXPECT_EQ(slugs, (std::vector<std::string>{"rsa-2048", "ml-dsa-65", "gpg"}));

  const Models::Certificate& mldsa = policies[1].Certificate();
  EXPECT_EQ(mldsa.KeyAlgorithmGroup(), Api::KeyAlgorithmGroup::Mldsa);
  ASSERT_TRUE(mldsa.MldsaKeyInfo().has_value());
  EXPECT_EQ(mldsa.MldsaKeyInfo()->ParameterSet(), Models::MldsaParameterSet::Mldsa65);
  // The reply also carries RSA parameters; only the key's own group counts.
  EXPECT_FALSE(mldsa.RsaKeyInfo() || mldsa.EcdsaKeyInfo());

  const Models::Certificate& gpg = policies[2].Certificate();
  EXPECT_EQ(gpg.Type(), Api::CertificateType::GpgKey);
  EXPECT_EQ(gpg.CertificateBytes(), nullptr);

  // One warning per skipped policy, in reply order, each ending with the mapping error's own
  // message.
  const std::string prefix = "Skipping signing policy 'test-project/";
  EXPECT_EQ(ClientMessages(Core::LogLevel::kWarning),
            (std::vector<std::string>{
                prefix + "lower-case' because this korvane cannot represent it: Tarnwick API "
                         "returned unknown key type 'rsa'.",
                prefix + "no-ec-parameters' because this korvane cannot represent it: "
                         "AssertNotNull for parameter 'sp.EcParameters' failed",
                prefix + "ml-dsa-66' because this korvane cannot represent it: Tarnwick API "
                         "returned unknown ML-DSA parameter set 'ML-DSA-66'."}));
}

TEST_F(OddPoliciesTest, WithASigningPolicySlugTheMappingFailureEndsTheCall) {
  // With a slug, the same failures end the call instead. An unknown key type throws
  // KorvaneClientException with no inner exception. The missing EC block throws the
  // InvalidOperationException from the null assertion, without being wrapped.
  try {
    Client().MySigningPoliciesAsync(std::string("test-project"), std::string("lower-case"));
    ADD_FAILURE();
  } catch (const KorvaneClientException& e) {
    EXPECT_EQ(e.Message(), "Tarnwick API returned unknown key type 'rsa'.");
    EXPECT_EQ(e.InnerException(), nullptr);
  }
  try {
    Client().MySigningPoliciesAsync(std::string("test-project"), std::string("no-ec-parameters"));
    ADD_FAILURE();
  } catch (const Core::InvalidOperationException& e) {
    EXPECT_EQ(e.Message(), "AssertNotNull for parameter 'sp.EcParameters' failed");
  }
  // No policy is skipped here, so no warning is logged.
  EXPECT_TRUE(ClientMessages(Core::LogLevel::kWarning).empty());
}

}  // namespace
}  // namespace Tarnwick::Korvanes::BaseLibrary::Clients::Frontend
