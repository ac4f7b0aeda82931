// The REST client's registration and operations through the real HTTP layer
// (libcurl transport, named clients, resilience pipeline) against loopback
// servers that record what they received.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "base_library/core/exception.h"
#include "base_library/core/logging.h"
#include "service_clients/api_client/cryptoki_tarnwick_api_client.h"
#include "service_clients/api_client/signing_requests_tarnwick_api_client.h"
#include "service_clients/api_client/tarnwick_api_client_exception.h"
#include "service_clients/api_client/tarnwick_api_client_sections.h"
#include "service_clients/api_client/tarnwick_api_client_service_collection_extensions.h"
#include "service_clients/api_client/tarnwick_api_clients.h"
#include "tests/support/capturing_logger.h"
#include "tests/support/loopback_server.h"

namespace Tarnwick::Application::Clients::ApiClient {
namespace {

using namespace std::chrono_literals;
using Commons::Http::HttpClientHandler;

// The id is written here with uppercase hex letters while kOrganizationPath holds the lowercase
// form, so the URL checks also confirm the client formats GUIDs in lowercase.
const Core::Guid kOrganizationId =
    *Core::Guid::TryParseExactD("A1B2C3D4-E5F6-4789-ABCD-EF0123456789");
const char* kOrganizationPath = "a1b2c3d4-e5f6-4789-abcd-ef0123456789";
// Its lowercase text appears in the SignHash reply body and in the path of the chain download.
const Core::Guid kSigningRequestId =
    *Core::Guid::TryParseExactD("00000000-0000-4000-8000-00000000BEEF");

// One request as the loopback server saw it, copied out under the server's lock so tests can
// inspect it after the call has returned.
struct Received {
  std::string method;
  std::string target;  // path and query exactly as sent
  httplib::Headers headers;
  std::string body;

  // Returns every stored value of the header in stored order, or an empty vector when the header
  // is absent, so a missing header can be told apart from a repeated one.
  std::vector<std::string> Header(const std::string& name) const {
    std::vector<std::string> values;
    auto range = headers.equal_range(name);
    for (auto it = range.first; it != range.second; ++it) values.push_back(it->second);
    return values;
  }
};

// What the server sends back: status, body, content type and extra headers. A default-constructed
// Reply is an empty 200 JSON answer.
struct Reply {
  Reply() = default;
  // The brace form {status, body[, type, headers]} used throughout the tests goes through this
  // constructor.
  Reply(int statusCode, std::string content, std::string type = "application/json",
        std::vector<std::pair<std::string, std::string>> extraHeaders = {})
      : status(statusCode),
        body(std::move(content)),
        contentType(std::move(type)),
        headers(std::move(extraHeaders)) {}

  int status = 200;
  std::string body;
  std::string contentType = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;
};

// Answers every GET and POST with the configured reply and records the request.
class RecordingServer {
 public:
  // GET and POST on any path share one handler. The mutex guards both the recorded list and the
  // reply, because the server answers on its own threads while the test thread reads and changes
  // them.
  RecordingServer() {
    auto handle = [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard<std::mutex> lock(mutex_);
      // The request is recorded under the same lock used to read reply_, so each recorded request
      // is paired with the reply it actually got.
      received_.push_back({req.method, req.target, req.headers, req.body});
      res.status = reply_.status;
      for (const auto& [name, value] : reply_.headers) res.set_header(name, value);
      res.set_content(reply_.body, reply_.contentType);
    };
    server_.Routes().Get(".*", handle);
    server_.Routes().Post(".*", handle);
    server_.Start();
  }

  // Changes the reply for all later requests; tests switch it between calls.
  void Answer(Reply reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    reply_ = std::move(reply);
  }
  // Returns a copy, so callers can iterate over it without holding the lock.
  std::vector<Received> Requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
  }
  std::string BaseUrl() const { return server_.BaseUrl(); }

 private:
  Testing::LoopbackServer server_;
  std::mutex mutex_;
  Reply reply_;
  std::vector<Received> received_;
};

// Hands out one capturing logger per category.
class CapturingLoggerFactory final : public Core::ILoggerFactory {
 public:
  // Repeated requests for a category return the same logger, so messages from separate client
  // objects of one category collect in one place.
  std::shared_ptr<Core::ILogger> CreateLogger(const std::string& category) override {
    std::lock_guard<std::mutex> lock(mutex_);
    auto& logger = loggers_[category];
    if (!logger) logger = std::make_shared<Testing::CapturingLogger>();
    return logger;
  }
  // Returns null when nothing has asked for the category, which lets a test assert that the
  // pipeline created a logger under it.
  std::shared_ptr<Testing::CapturingLogger> Find(const std::string& category) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = loggers_.find(category);
    return it == loggers_.end() ? nullptr : it->second;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Testing::CapturingLogger>> loggers_;
};

// Sits inside the resilience handler and keeps the options of each attempt.
class OptionsRecorder final : public Commons::Http::DelegatingHandler {
 public:
  // The vector is shared with the test through shared_ptr; the recorder only appends to it, and
  // the tests read it after the calls finish.
  explicit OptionsRecorder(
      std::shared_ptr<std::vector<std::map<std::string, std::vector<std::string>>>> seen)
      : seen_(std::move(seen)) {}
  Commons::Http::HttpResponseMessage Send(Commons::Http::HttpRequestMessage& request,
                                          Core::CancellationToken ct) override {
    // The options are copied before the request is passed on, so each entry holds what that
    // attempt carried.
    seen_->push_back(request.Options);
    return DelegatingHandler::Send(request, ct);
  }

 private:
  std::shared_ptr<std::vector<std::map<std::string, std::vector<std::string>>>> seen_;
};

class TarnwickApiClientHttpTest : public ::testing::Test {
 protected:
  // ApiToken and UserAgent become the default Authorization and User-Agent headers the server
  // sees. The timeouts are set well above what a loopback round trip needs.
  std::shared_ptr<TarnwickApiClientOptions> Options(const std::string& baseUrl) {
    auto options = std::make_shared<TarnwickApiClientOptions>();
    options->BaseUrl = baseUrl;
    options->ApiToken = "default-token";
    options->UserAgent = "rest-test/1.0";
    options->ResilienceOptions.TotalTimeout = 20s;
    options->ResilienceOptions.DefaultAttemptTimeout = 10s;
    return options;
  }

  // The logger factory is registered as a singleton so the pipeline's loggers come from loggers_.
  // A key, when given, registers the clients under that key instead of unkeyed, as the
  // registration test shows.
  std::unique_ptr<Core::ServiceProvider> Build(std::shared_ptr<TarnwickApiClientOptions> options,
                                               const std::optional<std::string>& key = {}) {
    Core::ServiceCollection services;
    services.AddSingleton<Core::ILoggerFactory>(
        [factory = loggers_](Core::ServiceProvider&) -> std::shared_ptr<Core::ILoggerFactory> {
          return factory;
        });
    // The machine's proxy settings must not divert loopback traffic.
    AddTarnwickApiClient(
        services, std::move(options), nullptr,
        [](HttpClientHandler& handler) { handler.UseProxy = false; }, nullptr, key);
    return services.BuildServiceProvider();
  }

  // The default setup points at the recording server with an api/ path, so request targets start
  // with /api/v1/.
  std::unique_ptr<Core::ServiceProvider> Build() {
    return Build(Options(server_.BaseUrl() + "api/"));
  }

  // Fixture members are destroyed after the test body's locals, so the server outlives any
  // provider or client a test creates.
  RecordingServer server_;
  std::shared_ptr<CapturingLoggerFactory> loggers_ = std::make_shared<CapturingLoggerFactory>();
};

TEST_F(TarnwickApiClientHttpTest, MySigningPoliciesBuildsItsUrlFromThePresentValues) {
  struct Case {
    const char* name;
    std::optional<std::string> projectSlug;
    std::optional<std::string> signingPolicySlug;
    std::optional<IncludeGpgKeys> includeGpgKeys;
    std::string query;
  };
  // Absent values are left out of the query, and present ones follow in the order projectSlug,
  // signingPolicySlug, includeGpgKeys. Values are percent-encoded, including '/', '&', '%' and
  // '+', while '-._~' stay as they are. A blank becomes %20 rather than '+', UTF-8 bytes are
  // encoded one by one, and an empty value still gives "name=".
  Case cases[] = {
      {"no query", std::nullopt, std::nullopt, std::nullopt, ""},
      {"blank", "my project", std::nullopt, std::nullopt, "?projectSlug=my%20project"},
      {"reserved characters", "a/b&c", std::nullopt, std::nullopt, "?projectSlug=a%2Fb%26c"},
      {"percent sign", std::nullopt, "100%", std::nullopt, "?signingPolicySlug=100%25"},
      {"empty slug", "", std::nullopt, std::nullopt, "?projectSlug="},
      {"non-ASCII and unreserved", "caf\xC3\xA9-._~+", std::nullopt, std::nullopt,
       "?projectSlug=caf%C3%A9-._~%2B"},
      {"all three", "p", "s", IncludeGpgKeys::Yes,
       "?projectSlug=p&signingPolicySlug=s&includeGpgKeys=Yes"},
      {"dummy certificates", std::nullopt, std::nullopt,
       IncludeGpgKeys::YesWithDummyX509CertificateBytes,
       "?includeGpgKeys=YesWithDummyX509CertificateBytes"},
  };
  // One reply serves every case. Each call appends one request, and the loop checks only the
  // newest.
  server_.Answer({200, R"({"signingPolicies":[]})"});
  auto provider = Build();
  auto client = provider->GetRequiredService<ICryptokiTarnwickApiClient>();
  for (const auto& c : cases) {
    auto response = client->MySigningPoliciesAsync(kOrganizationId, c.projectSlug,
                                                   c.signingPolicySlug, c.includeGpgKeys);
    EXPECT_EQ(response.StatusCode(), 200) << c.name;
    auto requests = server_.Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().target,
              std::string("/api/v1/") + kOrganizationPath + "/Cryptoki/MySigningPolicies" + c.query)
        << c.name;
  }
  // The header checks use the last request. A GET carries Accept, the default bearer token and the
  // configured User-Agent, and no body.
  const Received last = server_.Requests().back();
  EXPECT_EQ(last.method, "GET");
  EXPECT_EQ(last.Header("Accept"), std::vector<std::string>{"application/json"});
  EXPECT_EQ(last.Header("Authorization"), std::vector<std::string>{"Bearer default-token"});
  EXPECT_EQ(last.Header("User-Agent"), std::vector<std::string>{"rest-test/1.0"});
  EXPECT_TRUE(last.body.empty());
}

TEST_F(TarnwickApiClientHttpTest, MySigningPoliciesReturnsTheParsedAnswerAndTheHeaderMap) {
  // The reply's content type has a charset parameter and there is an extra header; both must show
  // up in response.Headers() exactly as sent.
  server_.Answer({200,
                  R"({"signingPolicies":[{"signingPolicySlug":"pol","projectSlug":"proj",)"
                  R"("keySizeInBits":256,"ecParameters":{"ecCurveOid":"1.2.840.10045.3.1.7"},)"
                  R"("signingPolicyId":"0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d","keyType":"Ecdsa",)"
                  R"("publicKeyBytes":"BAE=","certificateType":"X509"}]})",
                  "application/json; charset=utf-8",
                  {{"X-Request-Id", "r-1"}}});
  auto provider = Build();
  auto response =
      provider->GetRequiredService<ICryptokiTarnwickApiClient>()->MySigningPoliciesAsync(
          kOrganizationId, "proj", "pol", IncludeGpgKeys::Yes);
  // Nested JSON, including the ecParameters object, is parsed into the policy model.
  ASSERT_EQ(response.Result().SigningPolicies->size(), 1u);
  const auto& policy = response.Result().SigningPolicies->front();
  EXPECT_EQ(policy.KeyType, "Ecdsa");
  EXPECT_EQ(policy.KeySizeInBits, 256);
  EXPECT_EQ(policy.EcParameters->EcCurveOid, "1.2.840.10045.3.1.7");
  ASSERT_NE(response.Headers().Find("X-Request-Id"), nullptr);
  EXPECT_EQ(*response.Headers().Find("X-Request-Id"), std::vector<std::string>{"r-1"});
  ASSERT_NE(response.Headers().Find("Content-Type"), nullptr);
  EXPECT_EQ(*response.Headers().Find("Content-Type"),
            std::vector<std::string>{"application/json; charset=utf-8"});
}

TEST_F(TarnwickApiClientHttpTest, ABaseUrlSectionSendsTheCallToAnotherHost) {
  // A second server stands in for another host. The registered server_ must get no traffic while
  // the section is open.
  RecordingServer other;
  other.Answer({200, R"({"signingPolicies":[]})"});
  auto provider = Build();
  auto client = provider->GetRequiredService<ICryptokiTarnwickApiClient>();
  {
    // Without a trailing slash: one is added before the replacement.
    TarnwickApiClientBaseUrlSection section(other.BaseUrl() + "elsewhere");
    client->MySigningPoliciesAsync(kOrganizationId, "my project", std::nullopt, std::nullopt);
  }
  ASSERT_EQ(other.Requests().size(), 1u);
  EXPECT_EQ(other.Requests()[0].target, std::string("/elsewhere/v1/") + kOrganizationPath +
                                            "/Cryptoki/MySigningPolicies?projectSlug=my%20project");
  // Nothing reached server_ during the section, so the section replaced the address instead of
  // duplicating the call.
  EXPECT_TRUE(server_.Requests().empty());

  // Once the section is gone, calls go to the registered base address again.
  server_.Answer({200, R"({"signingPolicies":[]})"});
  client->MySigningPoliciesAsync(kOrganizationId, std::nullopt, std::nullopt, std::nullopt);
  ASSERT_EQ(server_.Requests().size(), 1u);
  EXPECT_EQ(other.Requests().size(), 1u);
}

TEST_F(TarnwickApiClientHttpTest, ABearerTokenSectionReplacesTheDefaultForOneRequest) {
  server_.Answer({200, R"({"signingPolicies":[]})"});
  auto provider = Build();
  auto client = provider->GetRequiredService<ICryptokiTarnwickApiClient>();
  {
    TarnwickApiClientBearerTokenSection token("section-token");
    client->MySigningPoliciesAsync(kOrganizationId, std::nullopt, std::nullopt, std::nullopt);
  }
  // This call, made after the section's block, falls back to the ApiToken from the options.
  client->MySigningPoliciesAsync(kOrganizationId, std::nullopt, std::nullopt, std::nullopt);
  auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].Header("Authorization"), std::vector<std::string>{"Bearer section-token"});
  EXPECT_EQ(requests[1].Header("Authorization"), std::vector<std::string>{"Bearer default-token"});
}

TEST_F(TarnwickApiClientHttpTest, WithoutATokenNoAuthorizationIsSent) {
  server_.Answer({200, R"({"signingPolicies":[]})"});
  auto options = Options(server_.BaseUrl() + "api");  // no trailing slash
  // With ApiToken reset there is no default token, and no section is open either.
  options->ApiToken.reset();
  auto provider = Build(options);
  // The client is resolved by class to reach BaseUrl(), which shows that the missing slash was
  // added at registration.
  auto client = provider->GetRequiredService<CryptokiTarnwickApiClient>();
  EXPECT_EQ(client->BaseUrl(), server_.BaseUrl() + "api/");
  client->MySigningPoliciesAsync(kOrganizationId, std::nullopt, std::nullopt, std::nullopt);
  ASSERT_EQ(server_.Requests().size(), 1u);
  EXPECT_TRUE(server_.Requests()[0].Header("Authorization").empty());
  // No query values were passed, so the target carries no '?'.
  EXPECT_EQ(server_.Requests()[0].target,
            std::string("/api/v1/") + kOrganizationPath + "/Cryptoki/MySigningPolicies");
}

TEST_F(TarnwickApiClientHttpTest, SignHashPostsTheWireJsonByteForByte) {
  server_.Answer({201,
                  R"({"signingRequestId":"00000000-0000-4000-8000-00000000beef",)"
                  R"("hashSigningData":{"hash":"+/+/"},"hashSigningResult":{"signature":"AQID"},)"
                  R"("webLink":"https://app.example/r/1"})"});
  SigningRequestsSignHashApiModel model;
  model.ProjectSlug = "my+project";
  model.SigningPolicySlug = "release";
  // Bytes are written as base64 text in the body. Model fields that were never set still appear as
  // explicit nulls, and enum values are written by name.
  model.HashSigningData->Hash = Core::Bytes{0xfb, 0xff, 0xbf};
  model.HashSigningData->RsaOptions = SigningRequestsSignHashHashSigningDataRsaOptionsApiModel{
      SigningRequestsSignHashHashSigningDataRsaPaddingMode::Pss, std::nullopt,
      SigningRequestsSignHashHashSigningDataRsaHashAlgorithm::Sha256};

  auto provider = Build();
  auto response = provider->GetRequiredService<ISigningRequestsTarnwickApiClient>()->SignHashAsync(
      kOrganizationId, &model);
  EXPECT_EQ(response.StatusCode(), 201);
  // The reply's lowercase GUID text parses to the same value as kSigningRequestId.
  EXPECT_EQ(response.Result().SigningRequestId, kSigningRequestId);
  EXPECT_EQ(response.Result().HashSigningResult->Signature, (Core::Bytes{1, 2, 3}));
  EXPECT_EQ(response.Result().WebLink, "https://app.example/r/1");

  ASSERT_EQ(server_.Requests().size(), 1u);
  const Received sent = server_.Requests()[0];
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.target, std::string("/api/v1/") + kOrganizationPath + "/SigningRequests/SignHash");
  EXPECT_EQ(sent.Header("Content-Type"), std::vector<std::string>{"application/json"});
  EXPECT_EQ(sent.Header("Accept"), std::vector<std::string>{"application/json"});
  EXPECT_EQ(sent.body,
            R"({"description":null,"projectSlug":"my\u002Bproject","signingPolicySlug":"release",)"
            R"("signingPolicyId":null,"artifactConfigurationSlug":null,)"
            R"("artifactConfigurationId":null,"hashSigningData":{"hash":"+/+/",)"
            R"("signatureAlgorithm":"Rsa","rsaOptions":{"paddingMode":"Pss",)"
            R"("hashAlgorithmOid":null,"hashAlgorithmName":"Sha256"},"ecdsaOptions":null,)"
            R"("mldsaOptions":null,"metadata":null}})");
}

TEST_F(TarnwickApiClientHttpTest, SignHashWithoutBodySendsNothing) {
  auto provider = Build();
  try {
    // A null body throws ArgumentNullException naming "body" before any request is made, so the
    // server records nothing.
    provider->GetRequiredService<ISigningRequestsTarnwickApiClient>()->SignHashAsync(
        kOrganizationId, nullptr);
    FAIL();
  } catch (const Core::ArgumentNullException& e) {
    EXPECT_EQ(e.ParamName(), "body");
    EXPECT_EQ(e.Message(), "Value cannot be null. (Parameter 'body')");
  }
  EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(TarnwickApiClientHttpTest, SignHashDispatchesOnTheStatus) {
  const std::string problem = R"({"title":"Not Found","status":404,"traceId":"t-1"})";
  const std::string notExpected = "The HTTP status code of the response was not expected (";
  struct Case {
    const char* name;
    Reply reply;
    std::string message;
    std::optional<std::string> response;
    bool problemDetails;
  };
  // Only 201 with a parseable body succeeds. 400, 401, 403 and 404 with problem JSON raise the
  // ProblemDetails-typed exception, whose message names the status even when the parsed title
  // differs. For those statuses, a null or unparseable body falls back to the plain exception. Any
  // other status, other 2xx codes included, reports "not expected" with the status in parentheses
  // and keeps the body text.
  Case cases[] = {
      {"200 is not the success of SignHash",
       {200, R"({"signingRequestId":null})"},
       notExpected + "200).",
       R"({"signingRequestId":null})",
       false},
      {"201 with null", {201, "null"}, "Response was null which was not expected.", "null", false},
      {"201 with an empty body",
       {201, ""},
       "Could not deserialize the response body string as "
       "Tarnwick.Application.Clients.ApiClient.SigningRequestsSignHashResultApiModel.",
       "",
       false},
      {"400", {400, problem}, "Bad Request", problem, true},
      {"401", {401, problem}, "Unauthorized", problem, true},
      {"403", {403, problem}, "Forbidden", problem, true},
      {"404", {404, problem}, "Not Found", problem, true},
      {"404 with null", {404, "null"}, "Response was null which was not expected.", "null", false},
      {"404 with HTML",
       {404, "<html><body>Not here</body></html>", "text/html"},
       "Could not deserialize the response body string as "
       "Tarnwick.Application.Clients.ApiClient.ProblemDetails.",
       "<html><body>Not here</body></html>",
       false},
      {"500 with a body",
       {500, "internal trouble", "text/plain"},
       notExpected + "500).",
       "internal trouble",
       false},
      {"other 2xx", {202, "{}"}, notExpected + "202).", "{}", false},
  };
  // One model is reused for every case, and only the server's reply changes between them.
  SigningRequestsSignHashApiModel model;
  model.HashSigningData->Hash = Core::Bytes{1};
  auto provider = Build();
  auto client = provider->GetRequiredService<ISigningRequestsTarnwickApiClient>();
  for (const auto& c : cases) {
    server_.Answer(c.reply);
    try {
      client->SignHashAsync(kOrganizationId, &model);
      ADD_FAILURE() << c.name << ": no failure";
    } catch (const TarnwickApiClientException<>& e) {
      EXPECT_EQ(e.Message(), c.message) << c.name;
      EXPECT_EQ(e.StatusCode(), c.reply.status) << c.name;
      EXPECT_EQ(e.Response(), c.response) << c.name;
      EXPECT_EQ(std::get<int64_t>(*e.Data().Find("HttpStatusCode")), c.reply.status) << c.name;
      // Every failure keeps the response headers, so the Content-Type the server set is present,
      // and Data holds the same map.
      ASSERT_NE(e.Headers().Find("Content-Type"), nullptr) << c.name;
      EXPECT_EQ(std::get<Core::HeaderMap>(*e.Data().Find("HttpHeaders")), e.Headers()) << c.name;
      // The typed exception appears only when ProblemDetails parsed, and in that case it has no
      // inner exception.
      const auto* withResult = dynamic_cast<const TarnwickApiClientException<ProblemDetails>*>(&e);
      EXPECT_EQ(withResult != nullptr, c.problemDetails) << c.name;
      EXPECT_EQ(e.Data().Contains("Result"), c.problemDetails) << c.name;
      if (withResult != nullptr) {
        EXPECT_EQ(withResult->Result().Title, "Not Found") << c.name;
        EXPECT_EQ(withResult->Result().Status, 404) << c.name;
        EXPECT_EQ(withResult->InnerException(), nullptr) << c.name;
      }
      // Deserialization failures are recognised by their message prefix, and only those carry a
      // JsonException as the inner exception.
      const bool deserialization = std::string_view(c.message).starts_with("Could not");
      EXPECT_EQ(dynamic_cast<const Core::JsonException*>(e.InnerException()) != nullptr,
                deserialization)
          << c.name;
    }
  }
}

TEST_F(TarnwickApiClientHttpTest, TheChainDownloadHandsOverTheResponse) {
  for (int status : {200, 206}) {
    // The length is given explicitly so that every byte of the escaped sequence is sent, rather
    // than stopping at a terminator.
    server_.Answer(
        {status, std::string("\x30\x82\x01\x00 bag", 8), "application/x-pkcs7-certificates"});
    // A new provider is built in each pass, but the one server records both requests, and these
    // are checked after the loop.
    auto provider = Build();
    FileResponse file = provider->GetRequiredService<ISigningRequestsTarnwickApiClient>()
                            ->GetX509CertificateChainAsync(kOrganizationId, kSigningRequestId);
    EXPECT_EQ(file.StatusCode(), status);
    EXPECT_EQ(file.IsPartial(), status == 206);
    EXPECT_EQ(*file.Headers().Find("Content-Type"),
              std::vector<std::string>{"application/x-pkcs7-certificates"});
    ASSERT_NE(file.Stream(), nullptr);
    std::string body(std::istreambuf_iterator<char>(*file.Stream()), {});
    EXPECT_EQ(body, std::string("\x30\x82\x01\x00 bag", 8));
    file.Dispose();
    EXPECT_EQ(file.Stream(), nullptr);
  }
  auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "GET");
  // The signing request id appears lowercase in the path, and Accept asks for the certificate
  // content type instead of JSON.
  EXPECT_EQ(requests[0].target, std::string("/api/v1/") + kOrganizationPath +
                                    "/SigningRequests/00000000-0000-4000-8000-00000000beef/"
                                    "X509Certificate/Chain");
  EXPECT_EQ(requests[0].Header("Accept"),
            std::vector<std::string>{"application/x-pkcs7-certificates"});
}

TEST_F(TarnwickApiClientHttpTest, TheChainDownloadFailsLikeTheOtherOperations) {
  auto provider = Build();
  auto client = provider->GetRequiredService<ISigningRequestsTarnwickApiClient>();
  // A problem reply on the download raises the ProblemDetails-typed exception, just as the JSON
  // operations do.
  server_.Answer({404, R"({"title":"Not Found","status":404})"});
  try {
    client->GetX509CertificateChainAsync(kOrganizationId, kSigningRequestId);
    FAIL();
  } catch (const TarnwickApiClientException<ProblemDetails>& e) {
    EXPECT_EQ(e.Message(), "Not Found");
  }
  // 201 is not a success for this download, so it raises the plain exception and carries the body
  // as text.
  server_.Answer({201, "bag", "application/x-pkcs7-certificates"});
  try {
    client->GetX509CertificateChainAsync(kOrganizationId, kSigningRequestId);
    FAIL();
  } catch (const TarnwickApiClientException<>& e) {
    EXPECT_EQ(e.Message(), "The HTTP status code of the response was not expected (201).");
    EXPECT_EQ(e.Response(), "bag");
  }
}

TEST_F(TarnwickApiClientHttpTest, EveryRequestIsTaggedWithItsOperationAndGetsTheDefaultTimeout) {
  server_.Answer({201, R"({"signingRequestId":"00000000-0000-4000-8000-00000000beef"})"});
  auto seen = std::make_shared<std::vector<std::map<std::string, std::vector<std::string>>>>();
  Core::ServiceCollection services;
  services.AddSingleton<Core::ILoggerFactory>(
      [factory = loggers_](Core::ServiceProvider&) -> std::shared_ptr<Core::ILoggerFactory> {
        return factory;
      });
  // The clients are registered first; the later AddHttpClient calls reuse their names to add the
  // recorder to those named pipelines.
  AddTarnwickApiClient(services, Options(server_.BaseUrl() + "api/"), nullptr,
                       [](HttpClientHandler& handler) { handler.UseProxy = false; });
  for (const char* name :
       {"Tarnwick.Application.Clients.ApiClient.CryptokiTarnwickApiClient",
        "Tarnwick.Application.Clients.ApiClient.SigningRequestsTarnwickApiClient"}) {
    Commons::Http::AddHttpClient(services, name)
        .AddHttpMessageHandler(
            [seen](Core::ServiceProvider&) { return std::make_shared<OptionsRecorder>(seen); });
  }
  auto provider = services.BuildServiceProvider();

  SigningRequestsSignHashApiModel model;
  // The calls run in this order so that the entries in seen line up with expected below: SignHash,
  // MySigningPolicies, then the chain download.
  provider->GetRequiredService<ISigningRequestsTarnwickApiClient>()->SignHashAsync(kOrganizationId,
                                                                                   &model);
  server_.Answer({200, R"({"signingPolicies":[]})"});
  provider->GetRequiredService<ICryptokiTarnwickApiClient>()->MySigningPoliciesAsync(
      kOrganizationId, std::nullopt, std::nullopt, std::nullopt);
  provider->GetRequiredService<ISigningRequestsTarnwickApiClient>()->GetX509CertificateChainAsync(
      kOrganizationId, kSigningRequestId);

  // Three entries mean each of the three calls made exactly one attempt through the recorder.
  ASSERT_EQ(seen->size(), 3u);
  const std::vector<std::string> expected[] = {
      {"SigningRequests"}, {"Cryptoki"}, {"SigningRequests"}};
  for (size_t i = 0; i < 3; ++i) {
    ASSERT_EQ((*seen)[i].count("SwaggerOperationTags"), 1u);
    EXPECT_EQ((*seen)[i].at("SwaggerOperationTags"), expected[i]);
  }
  // The pipeline logs under the client class's full type name.
  for (const char* category :
       {"Tarnwick.Application.Clients.ApiClient.CryptokiTarnwickApiClient",
        "Tarnwick.Application.Clients.ApiClient.SigningRequestsTarnwickApiClient"}) {
    auto logger = loggers_->Find(category);
    ASSERT_NE(logger, nullptr) << category;
    auto debug = logger->Messages(Core::LogLevel::kDebug);
    ASSERT_FALSE(debug.empty()) << category;
    // Every debug line in both categories must be the default-timeout notice, because none of
    // these operations carries the IsLongRunning tag.
    for (const auto& line : debug) EXPECT_EQ(line, "Using default per-request-attempt timeout.");
  }
}

// Checks that the class and its interface both resolve under the key, that the class got the
// slash-normalized base URL, and that each resolution builds a new object.
template <class TInterface, class TClass>
void ExpectRegistered(Core::ServiceProvider& provider, const std::string& baseUrl,
                      const std::string& key) {
  auto byClass = provider.GetService<TClass>(key);
  ASSERT_NE(byClass, nullptr) << TClass::kTypeName;
  EXPECT_EQ(byClass->BaseUrl(), baseUrl) << TClass::kTypeName;
  auto byInterface = provider.GetService<TInterface>(key);
  ASSERT_NE(byInterface, nullptr) << TClass::kTypeName;
  // Transient: every resolution is a new object.
  EXPECT_NE(dynamic_cast<TClass*>(byInterface.get()), byClass.get()) << TClass::kTypeName;
  EXPECT_NE(provider.GetService<TClass>(key), byClass) << TClass::kTypeName;
}

TEST_F(TarnwickApiClientHttpTest, RegistersEveryClientClassAndItsInterface) {
  for (const std::optional<std::string>& key :
       {std::optional<std::string>(), std::optional<std::string>("k")}) {
    // The options URL has no trailing slash, so each client should report baseUrl with one added.
    auto provider = Build(Options("https://api.example/base"), key);
    const std::string baseUrl = "https://api.example/base/";
    // An unkeyed registration is looked up with the empty key.
    const std::string k = key.value_or("");
    ExpectRegistered<IArtifactConfigurationsTarnwickApiClient,
                     ArtifactConfigurationsTarnwickApiClient>(*provider, baseUrl, k);
    ExpectRegistered<IAuditLogsTarnwickApiClient, AuditLogsTarnwickApiClient>(*provider, baseUrl,
                                                                              k);
    ExpectRegistered<ICertificatesTarnwickApiClient, CertificatesTarnwickApiClient>(*provider,
                                                                                    baseUrl, k);
    ExpectRegistered<ICIUsersTarnwickApiClient, CIUsersTarnwickApiClient>(*provider, baseUrl, k);
    ExpectRegistered<IConnectorsTarnwickApiClient, ConnectorsTarnwickApiClient>(*provider, baseUrl,
                                                                                k);
    ExpectRegistered<IPipelineConnectorTarnwickApiClient, PipelineConnectorTarnwickApiClient>(
        *provider, baseUrl, k);
    ExpectRegistered<ICryptokiTarnwickApiClient, CryptokiTarnwickApiClient>(*provider, baseUrl, k);
    ExpectRegistered<IHealthCheckTarnwickApiClient, HealthCheckTarnwickApiClient>(*provider,
                                                                                  baseUrl, k);
    ExpectRegistered<IInteractiveUsersTarnwickApiClient, InteractiveUsersTarnwickApiClient>(
        *provider, baseUrl, k);
    ExpectRegistered<IMetaTarnwickApiClient, MetaTarnwickApiClient>(*provider, baseUrl, k);
    ExpectRegistered<IOrganizationTarnwickApiClient, OrganizationTarnwickApiClient>(*provider,
                                                                                    baseUrl, k);
    ExpectRegistered<IPipelinePoliciesTarnwickApiClient, PipelinePoliciesTarnwickApiClient>(
        *provider, baseUrl, k);
    ExpectRegistered<IProjectsTarnwickApiClient, ProjectsTarnwickApiClient>(*provider, baseUrl, k);
    ExpectRegistered<ISigningPoliciesTarnwickApiClient, SigningPoliciesTarnwickApiClient>(
        *provider, baseUrl, k);
    ExpectRegistered<ISigningRequestsTarnwickApiClient, SigningRequestsTarnwickApiClient>(
        *provider, baseUrl, k);
    ExpectRegistered<ITrustedBuildSystemsTarnwickApiClient, TrustedBuildSystemsTarnwickApiClient>(
        *provider, baseUrl, k);
    ExpectRegistered<IUserGroupsTarnwickApiClient, UserGroupsTarnwickApiClient>(*provider, baseUrl,
                                                                                k);
    ExpectRegistered<IUsersTarnwickApiClient, UsersTarnwickApiClient>(*provider, baseUrl, k);
    // A keyed registration leaves the unkeyed slot empty, and the reverse.
    EXPECT_EQ(provider->GetService<ICryptokiTarnwickApiClient>(key ? "" : "k"), nullptr);
  }
}

TEST_F(TarnwickApiClientHttpTest, AKeyedRegistrationNamesItsClientsWithTheKey) {
  server_.Answer({200, R"({"signingPolicies":[]})"});
  auto seen = std::make_shared<std::vector<std::map<std::string, std::vector<std::string>>>>();
  Core::ServiceCollection services;
  AddTarnwickApiClient(
      services, Options(server_.BaseUrl() + "api/"), nullptr,
      [](HttpClientHandler& handler) { handler.UseProxy = false; }, nullptr, "tenant");
  // A keyed registration names each client after the class's full type name, followed by '_' and
  // the key. Attaching the recorder under that name tests that the keyed client really uses it.
  Commons::Http::AddHttpClient(
      services, "Tarnwick.Application.Clients.ApiClient.CryptokiTarnwickApiClient_tenant")
      .AddHttpMessageHandler(
          [seen](Core::ServiceProvider&) { return std::make_shared<OptionsRecorder>(seen); });
  auto provider = services.BuildServiceProvider();
  provider->GetRequiredService<ICryptokiTarnwickApiClient>("tenant")->MySigningPoliciesAsync(
      kOrganizationId, std::nullopt, std::nullopt, std::nullopt);
  // One recorded entry shows that the keyed client's request went through the pipeline named with
  // the key.
  EXPECT_EQ(seen->size(), 1u);
  EXPECT_EQ(server_.Requests().size(), 1u);
}

}  // namespace
}  // namespace Tarnwick::Application::Clients::ApiClient
