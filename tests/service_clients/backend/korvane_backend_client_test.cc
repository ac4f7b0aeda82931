// The sign-service client against real HTTP servers on 127.0.0.1, through
// the registration of the program (transport, handler and resilience
// pipeline), and directly over a bare HTTP client where the pipeline would
// hide what the client itself does.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base_library/clients/korvane_client_exception.h"
#include "base_library/clients/user_agent_information.h"
#include "base_library/configuration/korvane_options.h"
#include "base_library/core/base64.h"
#include "base_library/core/exception.h"
#include "base_library/core/guid.h"
#include "service_clients/backend/korvane_backend_client.h"
#include "service_clients/backend/service_collection_extensions.h"
#include "service_clients/http/http_client.h"
#include "service_clients/http/http_client_handler.h"
#include "tests/support/loopback_server.h"

namespace Tarnwick::Korvanes::BaseLibrary::Clients::Backend {
namespace {

using namespace std::chrono_literals;
using Commons::Http::HttpClient;
using Commons::Http::HttpClientHandler;
using Commons::Http::HttpResponseMessage;

// The Content-Type of multipart requests is moved aside before cpp-httplib
// parses the body, so that the handler sees the exact bytes that were sent.
constexpr const char* kStashedContentType = "X-Test-Original-Content-Type";

// A fixed certificate ID, so that the CertificateId part of the body can be compared as exact
// text.
const Core::Guid kCertificateId =
    *Core::Guid::TryParseExactD("0f8fad5b-d9cb-469f-a165-70867728950e");
// 32 hash bytes whose first bytes make the Base64 payload begin with "+" and "/", which tells the
// standard alphabet apart from a URL-safe one.
const Core::Bytes kHash = {0xFB, 0xFF, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,
                           0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12, 0x13,
                           0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D};

// One multipart section as ParseParts splits it: its headers in the order they were sent, the
// value between the blank line and the next delimiter, and the name taken from
// Content-Disposition.
struct Part {
  std::string name;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string value;
};

// A copy of one request as the fake service received it; contentType holds the original multipart
// type even when the pre-routing handler has replaced the real header.
struct Received {
  std::string method;
  std::string target;
  std::multimap<std::string, std::string> headers;
  std::string contentType;
  std::string body;

  // Returns the first value stored under the exact name, or "<absent>" so that a missing header
  // shows up as a readable mismatch.
  std::string Header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string("<absent>") : it->second;
  }
};

// The boundary parameter of a multipart Content-Type (quoted or not).
std::string BoundaryOf(const std::string& contentType) {
  // Everything after "boundary=" up to the end of the string is taken. For example,
  // multipart/form-data; boundary="abc" gives abc once the quotes are stripped. No parameter gives
  // an empty string.
  auto pos = contentType.find("boundary=");
  if (pos == std::string::npos) return {};
  std::string boundary = contentType.substr(pos + 9);
  if (boundary.size() >= 2 && boundary.front() == '"' && boundary.back() == '"') {
    boundary = boundary.substr(1, boundary.size() - 2);
  }
  return boundary;
}

// Splits a multipart/form-data body strictly as RFC 7578 lays it out; any
// deviation fails the test.
std::vector<Part> ParseParts(const std::string& body, const std::string& boundary) {
  // The body must start with the delimiter and CRLF; after that each pass consumes one delimiter
  // and either the closing "--" or one part.
  std::vector<Part> parts;
  const std::string delimiter = "--" + boundary;
  size_t pos = 0;
  EXPECT_EQ(0u, body.find(delimiter + "\r\n"));
  for (;;) {
    if (body.compare(pos, delimiter.size(), delimiter) != 0) {
      ADD_FAILURE() << "no delimiter at " << pos;
      return parts;
    }
    pos += delimiter.size();
    // The closing delimiter must be followed by CRLF and then nothing else.
    if (body.compare(pos, 4, "--\r\n") == 0) {
      EXPECT_EQ(body.size(), pos + 4) << "bytes after the closing delimiter";
      return parts;
    }
    EXPECT_EQ(0, body.compare(pos, 2, "\r\n"));
    pos += 2;
    Part part;
    for (;;) {
      // Header lines are read up to the empty line that ends them; each is split at ": " so that
      // the name and value keep their exact spelling.
      size_t end = body.find("\r\n", pos);
      std::string line = body.substr(pos, end - pos);
      pos = end + 2;
      if (line.empty()) break;
      size_t colon = line.find(": ");
      part.headers.emplace_back(line.substr(0, colon), line.substr(colon + 2));
    }
    // The value runs up to the CRLF before the next delimiter, and pos moves past that CRLF so
    // that the next pass finds the delimiter at pos.
    size_t next = body.find("\r\n" + delimiter, pos);
    part.value = body.substr(pos, next - pos);
    pos = next + 2;
    for (const auto& [name, value] : part.headers) {
      if (name == "Content-Disposition") {
        auto at = value.find("name=\"");
        if (at != std::string::npos) {
          // This relies on the closing quote being the last character. For form-data;
          // name="UserId" (24 characters) the opening quote ends at 17, and 24 - 11 - 7 = 6
          // characters give UserId.
          part.name = value.substr(at + 6, value.size() - at - 7);
        }
      }
    }
    parts.push_back(std::move(part));
  }
}

struct Reply {
  // A default Reply is a 200 with a JSON Signature of "AAEC", so tests that do not script replies
  // get a successful signature.
  explicit Reply(int status_ = 200, std::string body_ = R"({"Signature":"AAEC"})",
                 std::string contentType_ = "application/json; charset=utf-8",
                 std::vector<std::pair<std::string, std::string>> headers_ = {})
      : status(status_),
        body(std::move(body_)),
        contentType(std::move(contentType_)),
        headers(std::move(headers_)) {}
  int status;
  std::string body;
  std::string contentType;
  std::vector<std::pair<std::string, std::string>> headers;
};

// A sign service on 127.0.0.1 that records what it receives and answers with
// the replies a test scripts (the last one repeats).
class FakeSignService {
 public:
  FakeSignService() {
    // The pre-routing handler runs before cpp-httplib reads the body. It hides a multipart type
    // behind application/octet-stream, stores the original under kStashedContentType, and returns
    // Unhandled so that routing still reaches the POST route.
    server_.Routes().set_pre_routing_handler([](const httplib::Request& req, httplib::Response&) {
      auto& request = const_cast<httplib::Request&>(req);
      auto it = request.headers.find("Content-Type");
      if (it != request.headers.end() && it->second.rfind("multipart/form-data", 0) == 0) {
        std::string original = it->second;
        it->second = "application/octet-stream";
        request.headers.emplace(kStashedContentType, original);
      }
      return httplib::Server::HandlerResponse::Unhandled;
    });
    // The route pattern ".*" matches any target, so both path prefixes and absolute proxy targets
    // land here.
    server_.Routes().Post(".*", [this](const httplib::Request& req, httplib::Response& res) {
      Received r{req.method, req.target, {}, {}, req.body};
      for (const auto& [name, value] : req.headers) r.headers.emplace(name, value);
      auto stashed = req.headers.find(kStashedContentType);
      r.contentType =
          stashed != req.headers.end() ? stashed->second : req.get_header_value("Content-Type");
      Reply reply;
      {
        // The mutex covers recording the request and choosing its reply, so that concurrent
        // requests each take one whole scripted reply.
        std::lock_guard<std::mutex> lock(mutex_);
        received_.push_back(r);
        // A responder, once set, takes precedence over scripted replies; with neither set, the
        // default Reply is used.
        if (responder_) {
          reply = responder_(r);
        } else if (!replies_.empty()) {
          reply = replies_.front();
          // The front reply is removed only while others remain behind it, so the last scripted
          // reply answers every later request.
          if (replies_.size() > 1) replies_.erase(replies_.begin());
        }
      }
      res.status = reply.status;
      for (const auto& [name, value] : reply.headers) res.set_header(name, value);
      // An empty body sets no content, so such replies carry no body and no Content-Type.
      if (!reply.body.empty()) res.set_content(reply.body, reply.contentType.c_str());
    });
    server_.Start();
  }

  // Replaces any replies that remain; requests already recorded are kept.
  void Script(std::vector<Reply> replies) {
    std::lock_guard<std::mutex> lock(mutex_);
    replies_ = std::move(replies);
  }
  void Respond(std::function<Reply(const Received&)> responder) {
    std::lock_guard<std::mutex> lock(mutex_);
    responder_ = std::move(responder);
  }
  // Returns a copy taken under the lock, so callers can read it while the server keeps appending.
  std::vector<Received> Requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
  }
  std::string Url() const { return server_.BaseUrl(); }
  int Port() const { return server_.Port(); }

 private:
  Testing::LoopbackServer server_;
  // Mutable so that the const Requests can lock it.
  mutable std::mutex mutex_;
  std::vector<Received> received_;
  std::vector<Reply> replies_;
  std::function<Reply(const Received&)> responder_;
};

UserAgentInformation TestUserAgent() {
  // An empty library list; test 513 compares the header against whatever
  // CalculateUserAgentHeaderValue makes of this information.
  return UserAgentInformation("notation-tarnwick", "6.2.0.0",
                              std::make_shared<const UserAgentInformation::LibraryList>());
}

// Generous limits for calls that are expected to complete, so that a loaded
// machine does not turn them into retries or timeouts.
Configuration::KorvaneOptions GenerousTimeouts() {
  Configuration::KorvaneOptions options;
  options.ServiceUnavailableTimeoutInSeconds = 120;
  options.HttpRequestTimeoutInSeconds = 60;
  return options;
}

// For calls whose end by the total time limit is under test.
Configuration::KorvaneOptions ShortTimeouts() {
  Configuration::KorvaneOptions options;
  options.ServiceUnavailableTimeoutInSeconds = 2;
  options.HttpRequestTimeoutInSeconds = 1;
  return options;
}

// The client as the program registers it.
class RegisteredClient {
 public:
  // Registers the client exactly as the program does, then builds a provider; each Resolve asks
  // that provider for a new instance.
  explicit RegisteredClient(const Configuration::KorvaneOptions& options = GenerousTimeouts(),
                            const UserAgentInformation& userAgent = TestUserAgent()) {
    AddKorvaneBackendClient(services_, userAgent, options);
    provider_ = services_.BuildServiceProvider();
  }
  std::shared_ptr<IKorvaneBackendClient> Resolve() {
    return provider_->GetRequiredService<IKorvaneBackendClient>();
  }

 private:
  Core::ServiceCollection services_;
  std::unique_ptr<Core::ServiceProvider> provider_;
};

// Message of a response failure without the " (StatusCode=..." suffix that
// the failure type appends.
std::string LeadingMessage(const KorvaneClientResponseException& e) {
  // When the suffix is absent, find returns npos and substr keeps the whole message.
  return e.Message().substr(0, e.Message().find(" (StatusCode="));
}

// Members are initialized in declaration order: the fake service starts first, then the
// registration, and client_ is resolved from registered_, which must therefore be declared before
// it.
class KorvaneBackendClientTest : public ::testing::Test {
 protected:
  BackendSignature Sign(SignServiceSignatureAlgorithm algorithm,
                        std::optional<SignServiceHashAlgorithm> hashAlgorithm,
                        const std::string& url = {}) {
    // An empty url targets the fake service itself; these credentials give the Basic value that
    // test 512 expects.
    SignServiceConnectionInfo info(url.empty() ? service_.Url() : url, "sign-user",
                                   "sign-password");
    return client_->SignHashAsync(info, kCertificateId, kHash, algorithm, hashAlgorithm);
  }

  FakeSignService service_;
  RegisteredClient registered_;
  std::shared_ptr<IKorvaneBackendClient> client_ = registered_.Resolve();
};

// With no script, the default "AAEC" reply is what decodes to the bytes 0, 1, 2.
TEST_F(KorvaneBackendClientTest, RsaWithSha384SendsSixTextPartsWithBasicCredentials) {
  BackendSignature signature =
      Sign(SignServiceSignatureAlgorithm::RsaPss, SignServiceHashAlgorithm::Sha384);
  EXPECT_EQ((Core::Bytes{0, 1, 2}), *signature.Signature());

  auto requests = service_.Requests();
  ASSERT_EQ(1u, requests.size());
  const Received& r = requests[0];
  EXPECT_EQ("POST", r.method);
  EXPECT_EQ("/sign/hash", r.target);
  EXPECT_EQ("application/json", r.Header("Accept"));
  EXPECT_EQ("Basic c2lnbi11c2VyOnNpZ24tcGFzc3dvcmQ=", r.Header("Authorization"));
  EXPECT_EQ(TestUserAgent().CalculateUserAgentHeaderValue(), r.Header("User-Agent"));
  // The boundary must appear in quotes in the Content-Type, and it must not be empty.
  const std::string boundary = BoundaryOf(r.contentType);
  EXPECT_EQ("multipart/form-data; boundary=\"" + boundary + "\"", r.contentType);
  ASSERT_FALSE(boundary.empty());

  // Both user and account IDs go out as the all-zero GUID, while the certificate ID is written in
  // lower-case hyphenated form.
  std::vector<Part> parts = ParseParts(r.body, boundary);
  struct Expected {
    const char* name;
    std::string value;
  } expected[] = {
      {"UserId", "00000000-0000-0000-0000-000000000000"},
      {"AccountId", "00000000-0000-0000-0000-000000000000"},
      {"CertificateId", "0f8fad5b-d9cb-469f-a165-70867728950e"},
      {"Payload", Core::EncodeBase64(kHash)},
      {"SignatureAlgorithm", "RsaPss"},
      {"RsaHashAlgorithm", "2.16.840.1.101.3.4.2.2"},
  };
  ASSERT_EQ(std::size(expected), parts.size());
  for (size_t i = 0; i < parts.size(); ++i) {
    EXPECT_EQ(expected[i].name, parts[i].name) << i;
    EXPECT_EQ(expected[i].value, parts[i].value) << i;
    std::vector<std::pair<std::string, std::string>> headers = {
        {"Content-Type", "text/plain; charset=utf-8"},
        {"Content-Disposition", std::string("form-data; name=\"") + expected[i].name + "\""}};
    // Every part carries exactly these two headers, in this order.
    EXPECT_EQ(headers, parts[i].headers) << i;
  }
  // The literal pins the encoding that EncodeBase64 is compared with above: 32 bytes give 44
  // characters with one "=" of padding.
  EXPECT_EQ("+/8AAQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0=", parts[3].value);
}

TEST_F(KorvaneBackendClientTest, EcdsaWithoutHashAlgorithmSendsFiveParts) {
  // With no hash algorithm, the hash part is left out entirely, and SignatureAlgorithm becomes the
  // last of five parts.
  Sign(SignServiceSignatureAlgorithm::Ecdsa, std::nullopt);
  auto r = service_.Requests().at(0);
  std::vector<Part> parts = ParseParts(r.body, BoundaryOf(r.contentType));
  ASSERT_EQ(5u, parts.size());
  EXPECT_EQ("SignatureAlgorithm", parts[4].name);
  EXPECT_EQ("Ecdsa", parts[4].value);
}

// Only HashMldsa names the hash part MldsaHashAlgorithm; PureMldsa, RsaPkcs1 and an undefined
// algorithm value all use RsaHashAlgorithm.
TEST_F(KorvaneBackendClientTest, NamesTheHashPartAfterTheSignatureAlgorithm) {
  struct Case {
    SignServiceSignatureAlgorithm algorithm;
    SignServiceHashAlgorithm hash;
    const char* name;
    const char* algorithmText;
    const char* oid;
  } cases[] = {
      {SignServiceSignatureAlgorithm::HashMldsa, SignServiceHashAlgorithm::Sha512,
       "MldsaHashAlgorithm", "HashMldsa", "2.16.840.1.101.3.4.2.3"},
      {SignServiceSignatureAlgorithm::PureMldsa, SignServiceHashAlgorithm::Sha256,
       "RsaHashAlgorithm", "PureMldsa", "2.16.840.1.101.3.4.2.1"},
      {SignServiceSignatureAlgorithm::RsaPkcs1, SignServiceHashAlgorithm::Sha1, "RsaHashAlgorithm",
       "RsaPkcs1", "1.3.14.3.2.26"},
      {static_cast<SignServiceSignatureAlgorithm>(9), SignServiceHashAlgorithm::Md5,
       "RsaHashAlgorithm", "9", "1.2.840.113549.2.5"},
  };
  for (const auto& c : cases) {
    Sign(c.algorithm, c.hash);
    // back() picks the request of this pass, since the recorded requests accumulate across the
    // loop.
    auto r = service_.Requests().back();
    std::vector<Part> parts = ParseParts(r.body, BoundaryOf(r.contentType));
    ASSERT_EQ(6u, parts.size());
    EXPECT_EQ(c.algorithmText, parts[4].value);
    EXPECT_EQ(c.name, parts[5].name);
    EXPECT_EQ(c.oid, parts[5].value);
  }
}

TEST_F(KorvaneBackendClientTest, EveryRequestHasItsOwnBoundary) {
  Sign(SignServiceSignatureAlgorithm::Ecdsa, std::nullopt);
  Sign(SignServiceSignatureAlgorithm::Ecdsa, std::nullopt);
  auto requests = service_.Requests();
  ASSERT_EQ(2u, requests.size());
  // Two calls from one client get different boundaries, so a boundary is made per request.
  EXPECT_NE(BoundaryOf(requests[0].contentType), BoundaryOf(requests[1].contentType));
}

// A base URL with or without a trailing slash, with or without a path prefix, always ends in
// exactly one "/sign/hash".
TEST_F(KorvaneBackendClientTest, AppendsSignHashToTheUrlWithExactlyOneSlash) {
  const std::string base = "http://127.0.0.1:" + std::to_string(service_.Port());
  struct Case {
    std::string url;
    const char* target;
  } cases[] = {
      {base, "/sign/hash"},
      {base + "/", "/sign/hash"},
      {base + "/prefix/signer", "/prefix/signer/sign/hash"},
      {base + "/prefix/signer/", "/prefix/signer/sign/hash"},
  };
  for (const auto& c : cases) {
    Sign(SignServiceSignatureAlgorithm::Ecdsa, std::nullopt, c.url);
    EXPECT_EQ(c.target, service_.Requests().back().target) << c.url;
  }
}

TEST_F(KorvaneBackendClientTest, AnEmptyPasswordStillSendsUserNameAndColon) {
  SignServiceConnectionInfo info(service_.Url(), "user", "");
  client_->SignHashAsync(info, kCertificateId, kHash, SignServiceSignatureAlgorithm::Ecdsa,
                         std::nullopt);
  // The encoded value still holds the user name followed by a colon.
  EXPECT_EQ("Basic dXNlcjo=", service_.Requests().at(0).Header("Authorization"));
}

TEST_F(KorvaneBackendClientTest, AnnouncesEveryEncodingAndReadsCompressedReplies) {
  // cpp-httplib compresses JSON replies whenever the request allows it.
  service_.Script({Reply{200, R"({"Signature":")" + std::string(400, 'A') + R"("})"}});
  BackendSignature signature = Sign(SignServiceSignatureAlgorithm::Ecdsa, std::nullopt);
  EXPECT_EQ(Core::Bytes(300, 0), *signature.Signature());
  const std::string acceptEncoding = service_.Requests().at(0).Header("Accept-Encoding");
  // Each of gzip, deflate and br must appear somewhere in Accept-Encoding; order and separators
  // are not checked.
  for (const char* encoding : {"gzip", "deflate", "br"}) {
    EXPECT_NE(std::string::npos, acceptEncoding.find(encoding)) << acceptEncoding;
  }
}

// Any status other than 200, including 201 and 302, goes down the failure path. The message starts
// with the status name, or with the number when HttpStatusCodeNames has none.
TEST_F(KorvaneBackendClientTest, StatusesOtherThan200AreReadAsProblemDetails) {
  const std::string problem = R"({"title":"x","status":400,"errorCode":"E1"})";
  struct Case {
    int status;
    std::string body;
    bool problemDetails;
    std::string message;
  } cases[] = {
      {400, problem, true, "BadRequest"},
      {401, problem, true, "Unauthorized"},
      {403, problem, true, "Forbidden"},
      {404, problem, true, "NotFound"},
      {500, problem, true, "InternalServerError"},
      {201, problem, true, "Created"},
      {302, problem, true, "Found"},
      {422, problem, true, "UnprocessableEntity"},
      // Statuses without a name are replies all the same.
      {418, problem, true, "418"},
      {499, problem, true, "499"},
      {520, problem, true, "520"},
      {401, "", false, "Response was not a 'problem details'-object represented with JSON."},
      {204, "", false, "Response was not a 'problem details'-object represented with JSON."},
      {400, "<html><body>Bad</body></html>", false,
       "Response was not a 'problem details'-object represented with JSON."},
      {400, R"({"status":"400"})", false,
       "Response was not a 'problem details'-object represented with JSON."},
      {500, "null", false, "Response was null which was not expected."},
  };
  for (const auto& c : cases) {
    // The header X-Trace is checked to show that the reply's headers are carried into the failure.
    service_.Script({Reply{c.status, c.body, "application/problem+json", {{"X-Trace", "t1"}}}});
    try {
      Sign(SignServiceSignatureAlgorithm::Ecdsa, std::nullopt);
      ADD_FAILURE() << "no failure for " << c.status << " " << c.body;
    } catch (const KorvaneClientResponseException& e) {
      EXPECT_EQ(c.message, LeadingMessage(e)) << c.status << " " << c.body;
      EXPECT_EQ(c.status, e.StatusCode());
      ASSERT_NE(nullptr, e.Headers().Find("X-Trace"));
      EXPECT_EQ(std::vector<std::string>{"t1"}, *e.Headers().Find("X-Trace"));
      // Only a body that parses as problem details gives the problem-details subtype, which has no
      // inner exception. A body that fails to parse gives the plain type, with the JsonException
      // as inner. A null body gives the plain type with no inner.
      const auto* pd = dynamic_cast<const KorvaneClientProblemDetailsException*>(&e);
      EXPECT_EQ(c.problemDetails, pd != nullptr) << c.status << " " << c.body;
      if (pd != nullptr) {
        EXPECT_EQ("x", pd->ProblemDetails().Title);
        EXPECT_EQ(400, pd->ProblemDetails().Status);
        ASSERT_EQ(1u, pd->ProblemDetails().AdditionalProperties.size());
        EXPECT_EQ("errorCode", pd->ProblemDetails().AdditionalProperties[0].first);
        EXPECT_EQ(R"("E1")", pd->ProblemDetails().AdditionalProperties[0].second.ToCompactJson());
        EXPECT_EQ(nullptr, e.InnerException());
      } else if (c.body != "null") {
        EXPECT_NE(nullptr, dynamic_cast<const Core::JsonException*>(e.InnerException()));
      } else {
        EXPECT_EQ(nullptr, e.InnerException());
      }
    }
  }
}

// A 200 reply has three distinct ways to fail: a null root is a response failure with no inner
// exception, a parse error is wrapped with its message, and a missing Signature escapes as the
// bare ArgumentNullException.
TEST_F(KorvaneBackendClientTest, Status200RepliesThatHoldNoSignature) {
  service_.Script({Reply{200, "null"}});
  try {
    Sign(SignServiceSignatureAlgorithm::Ecdsa, std::nullopt);
    ADD_FAILURE();
  } catch (const KorvaneClientResponseException& e) {
    EXPECT_EQ("Response was null which was not expected.", LeadingMessage(e));
    EXPECT_EQ(200, e.StatusCode());
    EXPECT_EQ(nullptr, e.InnerException());
  }

  for (const std::string body : {"", "{", "[1]", R"({"Signature":5})"}) {
    service_.Script({Reply{200, body, "application/json"}});
    try {
      Sign(SignServiceSignatureAlgorithm::Ecdsa, std::nullopt);
      ADD_FAILURE() << body;
    } catch (const KorvaneClientResponseException& e) {
      const auto* inner = dynamic_cast<const Core::JsonException*>(e.InnerException());
      ASSERT_NE(nullptr, inner) << body;
      // The message is the fixed prefix followed by the JSON error's own message.
      EXPECT_EQ("Response could not be parsed: " + inner->Message(), LeadingMessage(e));
      EXPECT_EQ(200, e.StatusCode());
      EXPECT_EQ(nullptr, dynamic_cast<const KorvaneClientProblemDetailsException*>(&e));
    }
  }

  service_.Script({Reply{200, R"({"signature":"AAEC"})"}});
  try {
    Sign(SignServiceSignatureAlgorithm::Ecdsa, std::nullopt);
    ADD_FAILURE();
  } catch (const Core::ArgumentNullException& e) {
    EXPECT_EQ("[NullGuard] Signature is null. (Parameter 'Signature')", e.Message());
  }

  // A Signature that is not valid Base64 throws FormatException rather than a client failure.
  service_.Script({Reply{200, R"({"Signature":"not Base64!"})"}});
  EXPECT_THROW(Sign(SignServiceSignatureAlgorithm::Ecdsa, std::nullopt), Core::FormatException);
}

TEST_F(KorvaneBackendClientTest, TransientStatusesAreRetriedByThePipeline) {
  // The pipeline retries the 503 and then gets the 200, so the call succeeds with two requests
  // recorded.
  service_.Script({Reply{503, R"({"title":"busy"})"}, Reply{200, R"({"Signature":"AAEC"})"}});
  EXPECT_EQ((Core::Bytes{0, 1, 2}),
            *Sign(SignServiceSignatureAlgorithm::Ecdsa, std::nullopt).Signature());
  EXPECT_EQ(2u, service_.Requests().size());
}

TEST_F(KorvaneBackendClientTest, AnUnreachableServiceEndsWithThePipelinesTimeLimit) {
  // No server listens on this port, so every attempt fails at connect. The 2-second total limit
  // should stop the call with TimeoutRejectedException, and 30 seconds is only a loose upper bound
  // for slow machines.
  const std::string url = "http://127.0.0.1:" + std::to_string(Testing::UnusedLoopbackPort()) + "/";
  RegisteredClient shortLimits(ShortTimeouts());
  SignServiceConnectionInfo info(url, "u", "p");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(shortLimits.Resolve()->SignHashAsync(
                   info, kCertificateId, kHash, SignServiceSignatureAlgorithm::Ecdsa, std::nullopt),
               Core::TimeoutRejectedException);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
}

TEST_F(KorvaneBackendClientTest, ArgumentsAreCheckedBeforeAnythingIsSent) {
  SignServiceConnectionInfo info(service_.Url(), "u", "p");
  // Returns the ArgumentNullException message, or a marker text when no such exception was thrown.
  auto message = [](const std::function<void()>& f) {
    try {
      f();
    } catch (const Core::ArgumentNullException& e) {
      return e.Message();
    }
    return std::string("<no failure>");
  };
  EXPECT_EQ(
      "[NullGuard] signServiceConnectionInfo is null. (Parameter 'signServiceConnectionInfo')",
      message([&] {
        // With both the connection info and the hash null, the connection info is reported, so it
        // is checked first.
        client_->SignHashAsync(nullptr, kCertificateId, nullptr,
                               SignServiceSignatureAlgorithm::Ecdsa, std::nullopt);
      }));
  EXPECT_EQ("[NullGuard] hash is null. (Parameter 'hash')", message([&] {
              client_->SignHashAsync(&info, kCertificateId, nullptr,
                                     SignServiceSignatureAlgorithm::Ecdsa, std::nullopt);
            }));
  // Hash algorithm value 17 is out of range and is rejected, even though an undefined signature
  // algorithm value was accepted above.
  EXPECT_THROW(
      client_->SignHashAsync(info, kCertificateId, kHash, SignServiceSignatureAlgorithm::RsaPss,
                             static_cast<SignServiceHashAlgorithm>(17)),
      Core::ArgumentOutOfRangeException);
  // A malformed, empty, relative or schemeless URL each throws UriFormatException.
  for (const char* url : {"not a url", "", "/relative/path", "sign.example/api"}) {
    SignServiceConnectionInfo bad(url, "u", "p");
    EXPECT_THROW(client_->SignHashAsync(bad, kCertificateId, kHash,
                                        SignServiceSignatureAlgorithm::Ecdsa, std::nullopt),
                 Core::UriFormatException)
        << url;
  }
  // Every check above failed before any request reached the fake service.
  EXPECT_TRUE(service_.Requests().empty());
  EXPECT_EQ("[NullGuard] httpClient is null. (Parameter 'httpClient')",
            message([] { KorvaneBackendClient client(nullptr); }));
}

TEST_F(KorvaneBackendClientTest, OneClientServesConcurrentCalls) {
  // Each reply echoes the certificate ID of its request, so crossed replies
  // would show. Generous time limits: only the crossing is under test.
  service_.Respond([](const Received& r) {
    // The reply Base64-encodes the text of part 2, the CertificateId, so the decoded signature
    // equals the GUID string of the request it answers.
    std::vector<Part> parts = ParseParts(r.body, BoundaryOf(r.contentType));
    return Reply{200, R"({"Signature":")" + Core::EncodeBase64(parts.at(2).value) + R"("})"};
  });
  std::shared_ptr<IKorvaneBackendClient> client = client_;
  std::vector<std::thread> threads;
  // One failure string per thread, each written only by its own thread; assertions run on the main
  // thread after join.
  std::vector<std::string> failures(6);
  for (size_t t = 0; t < failures.size(); ++t) {
    threads.emplace_back([&, t] {
      try {
        for (int i = 0; i < 4; ++i) {
          const Core::Guid id = Core::Guid::NewGuid();
          SignServiceConnectionInfo info(service_.Url(), "u", "p");
          BackendSignature s = client->SignHashAsync(
              info, id, kHash, SignServiceSignatureAlgorithm::Ecdsa, std::nullopt);
          std::string text(s.Signature()->begin(), s.Signature()->end());
          if (text != id.ToString()) failures[t] += text + " for " + id.ToString() + "; ";
        }
      } catch (const std::exception& e) {
        failures[t] += e.what();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (const auto& failure : failures) EXPECT_EQ("", failure);
  // 6 threads times 4 calls each give 24 requests, none lost or merged.
  EXPECT_EQ(24u, service_.Requests().size());
}

TEST(KorvaneBackendClientRegistrationTest, ResolvesANewClientEachTime) {
  RegisteredClient registered;
  auto first = registered.Resolve();
  auto second = registered.Resolve();
  ASSERT_NE(nullptr, first);
  // Two resolves give two different instances of the concrete KorvaneBackendClient.
  EXPECT_NE(first, second);
  EXPECT_NE(nullptr, dynamic_cast<KorvaneBackendClient*>(first.get()));
}

// A CR LF in the product name is refused with FormatException when the client is resolved, not
// when it is registered.
TEST(KorvaneBackendClientRegistrationTest, RefusesAUserAgentThatBreaksTheHeaderLine) {
  UserAgentInformation broken("notation\r\nX-Injected: 1", "6.2.0.0",
                              std::make_shared<const UserAgentInformation::LibraryList>());
  RegisteredClient registered(GenerousTimeouts(), broken);
  EXPECT_THROW(registered.Resolve(), Core::FormatException);
}

TEST(KorvaneBackendClientRegistrationTest, SendsThroughTheConfiguredProxy) {
  // A second fake service acts as the proxy; with default replies the call succeeds without any
  // real host named sign.invalid.
  FakeSignService proxy;
  Configuration::KorvaneOptions options = GenerousTimeouts();
  options.HttpProxy = Core::Uri(proxy.Url());
  RegisteredClient registered(options);
  SignServiceConnectionInfo info("http://sign.invalid/base", "u", "p");
  registered.Resolve()->SignHashAsync(info, kCertificateId, kHash,
                                      SignServiceSignatureAlgorithm::Ecdsa, std::nullopt);
  auto requests = proxy.Requests();
  ASSERT_EQ(1u, requests.size());
  // The proxy receives the absolute URL as the request target, with "/sign/hash" appended to the
  // base path.
  EXPECT_EQ("http://sign.invalid/base/sign/hash", requests[0].target);
}

TEST(KorvaneBackendClientTransportTest, ATransportFailureBecomesAClientFailureWithoutStatus) {
  // A bare HTTP client: no pipeline retries the failure away.
  auto http = std::make_shared<HttpClient>(std::make_shared<HttpClientHandler>());
  KorvaneBackendClient client(http);
  SignServiceConnectionInfo info(
      "http://127.0.0.1:" + std::to_string(Testing::UnusedLoopbackPort()), "u", "p");
  try {
    client.SignHashAsync(info, kCertificateId, kHash, SignServiceSignatureAlgorithm::Ecdsa,
                         std::nullopt);
    ADD_FAILURE();
  } catch (const KorvaneClientResponseException&) {
    ADD_FAILURE() << "a transport failure has no status";
  } catch (const KorvaneClientException& e) {
    const auto* inner = dynamic_cast<const Core::HttpRequestException*>(e.InnerException());
    ASSERT_NE(nullptr, inner);
    // The HttpRequestException becomes the inner exception, and its message becomes the client
    // failure's message unchanged.
    EXPECT_EQ(inner->Message(), e.Message());
  }
}

// Fails every send the way the pipeline reports a transport failure: with
// the diagnostic entries in the failure's data.
class FailingHandler final : public Commons::Http::HttpMessageHandler {
 public:
  // Throws on every send, so nothing reaches the network and the URL below is never contacted.
  HttpResponseMessage Send(Commons::Http::HttpRequestMessage&, Core::CancellationToken) override {
    Core::HttpRequestException failure("Connection refused");
    failure.Data().Set("LastHttpStatusCode", int64_t{503});
    throw failure;
  }
};

TEST(KorvaneBackendClientTransportTest, TheClientFailureKeepsTheTransportFailuresData) {
  KorvaneBackendClient client(std::make_shared<HttpClient>(std::make_shared<FailingHandler>()));
  SignServiceConnectionInfo info("http://127.0.0.1:1/", "u", "p");
  try {
    client.SignHashAsync(info, kCertificateId, kHash, SignServiceSignatureAlgorithm::Ecdsa,
                         std::nullopt);
    ADD_FAILURE();
  } catch (const KorvaneClientException& e) {
    EXPECT_EQ("Connection refused", e.Message());
    // The LastHttpStatusCode entry is copied into the client failure's data with its int64 value
    // intact.
    const Core::DataValue* status = e.Data().Find("LastHttpStatusCode");
    ASSERT_NE(nullptr, status);
    EXPECT_EQ(int64_t{503}, std::get<int64_t>(*status));
  }
}

// The static problem path checks response before headers, each with its own parameter name.
TEST(KorvaneBackendClientProblemPathTest, RequiresResponseAndHeaders) {
  HttpResponseMessage response;
  Core::HeaderMap headers;
  try {
    KorvaneBackendClient::ParseProblemDetailsResponseAndThrowAsync({}, nullptr, 400, &headers);
  } catch (const Core::ArgumentNullException& e) {
    EXPECT_EQ("[NullGuard] response is null. (Parameter 'response')", e.Message());
  }
  try {
    KorvaneBackendClient::ParseProblemDetailsResponseAndThrowAsync({}, &response, 400, nullptr);
  } catch (const Core::ArgumentNullException& e) {
    EXPECT_EQ("[NullGuard] headers is null. (Parameter 'headers')", e.Message());
  }
}

}  // namespace
}  // namespace Tarnwick::Korvanes::BaseLibrary::Clients::Backend
