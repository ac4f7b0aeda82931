// Every row of the failure-to-error-document mapping, reached through the
// built executable against the local test service: the error code, the
// message and the Critical log lines of the program object.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <string>

#include "service_clients/http/libcurl_wording.h"
#include "tests/support/crypto_check.h"
#include "tests/support/plugin_sandbox.h"
#include "tests/support/test_service.h"

namespace Tarnwick::Korvanes::Notation {
namespace {

using Json = nlohmann::json;
using Tarnwick::Testing::LogLine;
using Tarnwick::Testing::PluginSandbox;
using Tarnwick::Testing::ProcessResult;
using Tarnwick::Testing::TestService;

constexpr const char* kProgramCategory = "Tarnwick.Korvanes.Notation.Program";

std::string DescribeRequest(const std::string& keyId) {
  return Json({{"contractVersion", "1.0"}, {"keyId", keyId}}).dump();
}

std::string SignRequest(const std::string& keyId, const std::string& payload) {
  return Json({{"contractVersion", "1.0"},
               {"keyId", keyId},
               {"keySpec", "EC-256"},
               {"hashAlgorithm", "SHA-256"},
               {"payload", payload}})
      .dump();
}

// The error document as Notation reads it.
struct ErrorDocument {
  std::string code;
  std::string message;
};

ErrorDocument ReadErrorDocument(const ProcessResult& r) {
  Json document = Json::parse(r.stderrText);
  EXPECT_EQ(document.size(), 2u) << r.stderrText;
  return {document.value("errorCode", ""), document.value("errorMessage", "")};
}

std::vector<std::string> CriticalMessages(const PluginSandbox& sandbox) {
  std::vector<std::string> messages;
  for (const LogLine& event : sandbox.LogEvents()) {
    if (event.level == "FTL") {
      EXPECT_EQ(event.category, kProgramCategory);
      messages.push_back(event.message);
    }
  }
  return messages;
}

// Expects exactly one Critical line since `logged` were there: the total
// time limit's, naming `lastStatus`.
void ExpectOneTotalTimeoutLine(const PluginSandbox& sandbox, size_t logged,
                               const std::string& lastStatus) {
  std::vector<std::string> critical = CriticalMessages(sandbox);
  ASSERT_EQ(critical.size(), logged + 1);
  EXPECT_EQ(critical.back(),
            "Tarnwick API call failed because the total timeout has been reached (last HTTP "
            "status code: " +
                lastStatus + ").");
}

class ErrorMappingTest : public ::testing::Test {
 protected:
  ErrorMappingTest() { sandbox_.UseService(service_); }

  // Runs one command; the request must fail with exit code 1, nothing on
  // standard output and exactly one error document on standard error.
  ErrorDocument Fail(const std::string& command, const std::string& request) {
    ProcessResult r = sandbox_.Run({command}, request);
    EXPECT_EQ(r.exitCode, 1) << r.stderrText;
    EXPECT_EQ(r.stdoutText, "");
    EXPECT_FALSE(r.stderrText.ends_with("\n"));
    return ReadErrorDocument(r);
  }

  std::string EcKeyId() const { return service_.Policy("ec-256").keyId; }

  TestService service_;
  PluginSandbox sandbox_;
};

TEST_F(ErrorMappingTest, UnreadableRequestsAreValidationErrors) {
  struct Case {
    const char* name;
    const char* command;
    std::string request;
  } cases[] = {
      {"JSON", "describe-key", "{\"contractVersion\": \"1.0\", \"keyId\": "},
      {"JSON type", "generate-signature",
       R"({"contractVersion":"1.0","keyId":"p/s","keySpec":true,"payload":""})"},
      {"Base64", "generate-signature", SignRequest("test-project/ec-256", "not*base64")},
  };
  for (const auto& c : cases) {
    PluginSandbox sandbox;
    sandbox.UseService(service_);
    ProcessResult r = sandbox.Run({c.command}, c.request);
    EXPECT_EQ(r.exitCode, 1) << c.name;
    ErrorDocument document = ReadErrorDocument(r);
    EXPECT_EQ(document.code, "VALIDATION_ERROR") << c.name;
    EXPECT_FALSE(document.message.empty()) << c.name;
    // The log line shows the failure's message unchanged.
    EXPECT_EQ(CriticalMessages(sandbox), std::vector<std::string>{document.message}) << c.name;
  }
  // None of them reached the service.
  EXPECT_TRUE(service_.Requests().empty());
}

TEST_F(ErrorMappingTest, AMissingKeyIdIsTheGeneralErrorWithTheParameterName) {
  for (const char* command : {"describe-key", "generate-signature"}) {
    PluginSandbox sandbox;
    ProcessResult r = sandbox.Run({command}, R"({"contractVersion":"1.0","payload":""})");
    ErrorDocument document = ReadErrorDocument(r);
    EXPECT_EQ(document.code, "ERROR");
    EXPECT_EQ(document.message, "[NullGuard] KeyId is null. (Parameter 'KeyId')");
    EXPECT_EQ(CriticalMessages(sandbox), std::vector<std::string>{"An unexpected error occurred."});
  }
}

TEST_F(ErrorMappingTest, AnotherContractVersionIsUnsupported) {
  ErrorDocument document = Fail("describe-key", R"({"contractVersion":"1.1","keyId":"p/s"})");
  EXPECT_EQ(document.code, "UNSUPPORTED_CONTRACT_VERSION");
  EXPECT_EQ(document.message, "Contract version '1.1' not supported.");
}

TEST_F(ErrorMappingTest, AMissingOrganizationIdIsAValidationError) {
  sandbox_.environment["TARNWICK_ORGANIZATION_ID"] = std::nullopt;
  ErrorDocument document = Fail("describe-key", DescribeRequest(EcKeyId()));
  EXPECT_EQ(document.code, "VALIDATION_ERROR");
  EXPECT_TRUE(document.message.starts_with("Configuration exception: ")) << document.message;
  EXPECT_TRUE(service_.Requests().empty());
}

TEST_F(ErrorMappingTest, RefusedCredentialsAreAccessDenied) {
  struct Case {
    const char* variable;
    const char* value;
    int status;
  } cases[] = {
      {"TARNWICK_API_TOKEN", "not-the-token", 401},
      {"TARNWICK_ORGANIZATION_ID", "00000000-0000-0000-0000-000000000001", 403},
  };
  for (const auto& c : cases) {
    for (const char* command : {"describe-key", "generate-signature"}) {
      PluginSandbox sandbox;
      sandbox.UseService(service_);
      sandbox.environment[c.variable] = c.value;
      const std::string request = std::string(command) == "describe-key"
                                      ? DescribeRequest(EcKeyId())
                                      : SignRequest(EcKeyId(), "YWJj");
      ProcessResult r = sandbox.Run({command}, request);
      EXPECT_EQ(r.exitCode, 1);
      ErrorDocument document = ReadErrorDocument(r);
      EXPECT_EQ(document.code, "ACCESS_DENIED") << c.variable << " " << command;
      EXPECT_EQ(document.message,
                "Tarnwick API call failed with status code " + std::to_string(c.status) + ".");
      std::vector<std::string> critical = CriticalMessages(sandbox);
      ASSERT_EQ(critical.size(), 1u) << sandbox.LogText();
      const std::string prefix =
          "Tarnwick API call failed (status code: " + std::to_string(c.status) +
          "), ProblemDetails: {";
      EXPECT_TRUE(critical[0].starts_with(prefix)) << critical[0];
      EXPECT_NE(critical[0].find("\"status\":" + std::to_string(c.status)), std::string::npos)
          << critical[0];
    }
  }
}

TEST_F(ErrorMappingTest, TheTotalLimitAfterThrottlingIsThrottledAfterUnavailabilityATimeout) {
  // Long enough for a second attempt on a loaded machine.
  sandbox_.environment["TARNWICK_SERVICE_UNAVAILABLE_TIMEOUT_IN_SECONDS"] = "6";
  struct Case {
    int status;
    const char* code;
    const char* message;
  } cases[] = {
      {429, "THROTTLED", "Tarnwick API call has been throttled with status code 429."},
      {503, "TIMEOUT",
       "Tarnwick API call failed because the total timeout has been reached (last HTTP status "
       "code: 503)."},
  };
  for (const auto& c : cases) {
    service_.Reset();
    service_.SetFaults({{Tarnwick::Testing::kOperationMySigningPolicies, {{"status", c.status}}}});
    const size_t logged = CriticalMessages(sandbox_).size();
    const auto started = std::chrono::steady_clock::now();
    ErrorDocument document = Fail("describe-key", DescribeRequest(EcKeyId()));
    const auto elapsed = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(document.code, c.code);
    EXPECT_EQ(document.message, c.message);
    ExpectOneTotalTimeoutLine(sandbox_, logged, std::to_string(c.status));
    // Retried until the limit ran out, and then ended (the upper bound leaves
    // room for a loaded machine).
    EXPECT_GE(service_.Requests(Tarnwick::Testing::kOperationMySigningPolicies).size(), 2u);
    EXPECT_GE(elapsed, std::chrono::milliseconds(5900));
    EXPECT_LT(elapsed, std::chrono::seconds(60));
  }
}

// Once the headers have arrived the request has been answered: a body cut
// short, or one that stalls past the attempt's time limit, is a failure of
// reading it, reported as it is and never a reason to send the request again.
TEST_F(ErrorMappingTest, AReplyCutOffAfterItsHeadersIsNotSentAgain) {
  sandbox_.environment["TARNWICK_HTTP_REQUEST_TIMEOUT_IN_SECONDS"] = "2";
  sandbox_.environment["TARNWICK_SERVICE_UNAVAILABLE_TIMEOUT_IN_SECONDS"] = "20";
  struct Case {
    const char* operation;
    Json fault;
    const char* reason;    // what the message names after its common start
    bool libcurlsWording;  // quoted only on a libcurl whose wording is pinned
  } cases[] = {
      {Tarnwick::Testing::kOperationSignHash, {{"truncateBody", true}}, "transfer closed", true},
      {Tarnwick::Testing::kOperationChain, {{"truncateBody", true}}, "transfer closed", true},
      {Tarnwick::Testing::kOperationSignHash,
       {{"stallBodyMs", 60000}},
       "the time limit was reached",
       false},
  };
  const bool quotesLibcurl = Tarnwick::Commons::Http::Internal::LibcurlWordingIsPinned();
  const std::string payload = Tarnwick::Testing::Base64Encode("payload");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.operation) + " " + c.fault.dump());
    service_.Reset();
    service_.SetFaults({{c.operation, c.fault}});
    const auto started = std::chrono::steady_clock::now();
    ErrorDocument document = Fail("generate-signature", SignRequest(EcKeyId(), payload));
    const auto elapsed = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(document.code, "ERROR");
    const std::string start = "Error while reading the response body: ";
    const bool quoted = !c.libcurlsWording || quotesLibcurl;
    EXPECT_TRUE(document.message.starts_with(start + (quoted ? c.reason : "")) &&
                document.message.size() > start.size())
        << document.message;
    EXPECT_EQ(service_.Requests(c.operation).size(), 1u);
    EXPECT_EQ(service_.Requests(Tarnwick::Testing::kOperationSignHash).size(), 1u);
    // A time limit ended the stalled body, long before the stall would have.
    EXPECT_LT(elapsed, std::chrono::seconds(30));
  }
}

// The total limit reached while a reply's body is arriving ends the request
// as that limit's timeout, worded by the last retried status: throttled after
// a 429, a timeout otherwise. The request is not sent again for the body.
TEST_F(ErrorMappingTest, ABodyStallingUntilTheTotalLimitEndsAsThatLimitsTimeout) {
  // Long enough for a second attempt on a loaded machine.
  sandbox_.environment["TARNWICK_SERVICE_UNAVAILABLE_TIMEOUT_IN_SECONDS"] = "8";
  sandbox_.environment["TARNWICK_HTTP_REQUEST_TIMEOUT_IN_SECONDS"] = "60";
  const Json stall = {{"stallBodyMs", 60000}};
  struct Case {
    const char* name;
    Json fault;
    const char* code;
    const char* message;
    const char* lastStatus;
    size_t signRequests;
  } cases[] = {
      {"429, then a body that stalls",
       {{"sequence", Json::array({Json{{"status", 429}}})}, {"then", stall}},
       "THROTTLED",
       "Tarnwick API call has been throttled with status code 429.",
       "429",
       2},
      {"a body that stalls", stall, "TIMEOUT",
       "Tarnwick API call failed because the total timeout has been reached (last HTTP status "
       "code: <none yet>).",
       "<none yet>", 1},
  };
  const std::string payload = Tarnwick::Testing::Base64Encode("payload");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service_.Reset();
    service_.SetFaults({{Tarnwick::Testing::kOperationSignHash, c.fault}});
    const size_t logged = CriticalMessages(sandbox_).size();
    const auto started = std::chrono::steady_clock::now();
    ErrorDocument document = Fail("generate-signature", SignRequest(EcKeyId(), payload));
    const auto elapsed = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(document.code, c.code);
    EXPECT_EQ(document.message, c.message);
    ExpectOneTotalTimeoutLine(sandbox_, logged, c.lastStatus);
    EXPECT_EQ(service_.Requests(Tarnwick::Testing::kOperationSignHash).size(), c.signRequests);
    EXPECT_TRUE(service_.Requests(Tarnwick::Testing::kOperationChain).empty());
    EXPECT_GE(elapsed, std::chrono::milliseconds(7900));
    EXPECT_LT(elapsed, std::chrono::seconds(40));
  }
}

TEST_F(ErrorMappingTest, AClientFailureWithoutStatusLogsTwoCriticalLines) {
  service_.SetFaults({{Tarnwick::Testing::kOperationMySigningPolicies,
                       {{"status", 200},
                        {"bodyText", R"({"signingPolicies":null})"},
                        {"contentType", "application/json; charset=utf-8"}}}});
  ErrorDocument document = Fail("describe-key", DescribeRequest(EcKeyId()));
  EXPECT_EQ(document.code, "ERROR");
  EXPECT_EQ(document.message, "Tarnwick API returned null for 'signingPolicies'.");
  EXPECT_EQ(CriticalMessages(sandbox_),
            (std::vector<std::string>{"Tarnwick API call failed (status code: null).",
                                      "Tarnwick API call failed."}));
}

}  // namespace
}  // namespace Tarnwick::Korvanes::Notation
