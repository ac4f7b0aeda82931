// Backend mode end to end: the built plugin executable run as Notation runs
// it, against the sign service of the bundled test signing service over
// HTTPS on 127.0.0.1, with channel directories prepared from the service's
// state files. Signatures are verified with OpenSSL against the channel's
// leaf certificate.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base_library/communication_channels/communication_channel.h"
#include "base_library/core/unique_fd.h"
#include "tests/support/child_process.h"
#include "tests/support/crypto_check.h"
#include "tests/support/file_lock_holder.h"
#include "tests/support/growth.h"
#include "tests/support/loopback_server.h"
#include "tests/support/plugin_sandbox.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_service.h"

namespace Tarnwick::Korvanes::Notation {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using Tarnwick::Testing::Base64Decode;
using Tarnwick::Testing::Base64Encode;
using Tarnwick::Testing::ProcessOptions;
using Tarnwick::Testing::ProcessResult;
using Tarnwick::Testing::ReadFile;
using Tarnwick::Testing::RecordedRequest;
using Tarnwick::Testing::ScratchDir;
using Tarnwick::Testing::TestService;
using Tarnwick::Testing::TestServicePolicy;

constexpr const char* kPayloadText = "the artefact's signature payload";

uint64_t NowSeconds() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count());
}

// The chain files of a policy, leaf first (chain-0.der, chain-1.der, ...).
std::vector<std::string> ChainDer(const TestServicePolicy& policy) {
  std::vector<std::string> chain;
  for (int i = 0;; ++i) {
    fs::path file = policy.directory / ("chain-" + std::to_string(i) + ".der");
    if (!fs::exists(file)) return chain;
    chain.push_back(ReadFile(file));
  }
}

// The runs of one test share a scratch area: the channel directories, the
// temporary directory and the log directory of the plugin.
class BackendModeTest : public ::testing::Test {
 protected:
  // A channel directory for `policy`: the input file the service wrote for
  // it, with `adjust` applied (Basic credentials, URL, key details).
  std::string PrepareChannel(const TestServicePolicy& policy,
                             const std::function<void(Json&)>& adjust = nullptr) {
    Json input = Json::parse(ReadFile(policy.directory / "channel-input.json"));
    // The same facts, taken from the other state files.
    EXPECT_EQ(policy.certificateId, input["SignServiceCertificateId"]);
    EXPECT_EQ(service_.BasicUsername(), input["BasicAuthenticationUsername"]);
    EXPECT_EQ(service_.BasicPassword(), input["BasicAuthenticationPassword"]);
    std::vector<std::string> chain = ChainDer(policy);
    ExpectStoredChain(input, chain);
    if (adjust) adjust(input);
    const std::string name = "channel-" + std::to_string(++channels_);
    scratch_.Write(name + "/KorvaneInputParameters.json", input.dump());
    return (scratch_.path() / name).string();
  }
  static void ExpectStoredChain(const Json& input, const std::vector<std::string>& chain) {
    const Json& stored = input["Certificate"]["X509CertificateChainLeafToRootBytes"];
    ASSERT_EQ(chain.size(), stored.size());
    for (size_t i = 0; i < chain.size(); ++i) EXPECT_EQ(Base64Encode(chain[i]), stored[i]);
  }

  // Short time limits only where the end by a time limit is under test (the
  // total one leaves a loaded machine room for a second attempt); elsewhere
  // generous ones, so that a loaded machine causes no retries.
  ProcessOptions PluginOptions(std::string stdinText, bool shortTimeLimits) const {
    ProcessOptions options;
    options.stdinText = std::move(stdinText);
    options.environment = {
        {"SSL_CERT_FILE", service_.CaFile().string()},
        {"TMPDIR", (scratch_.path() / "tmp").string()},
        {"TARNWICK_LOG_FILE_DIRECTORY", LogDirectory().string()},
        {"TARNWICK_LOG_FILE_LEVEL", "trace"},
        {"TARNWICK_SERVICE_UNAVAILABLE_TIMEOUT_IN_SECONDS", shortTimeLimits ? "6" : "90"},
        {"TARNWICK_HTTP_REQUEST_TIMEOUT_IN_SECONDS", shortTimeLimits ? "2" : "60"},
        {"TARNWICK_CONFIG_FILE", std::nullopt},
        {"TARNWICK_LOG_CONSOLE_LEVEL", std::nullopt},
        {"http_proxy", std::nullopt},
        {"https_proxy", std::nullopt},
        {"HTTPS_PROXY", std::nullopt},
        {"all_proxy", std::nullopt},
        {"ALL_PROXY", std::nullopt},
    };
    options.timeout = std::chrono::seconds(120);
    return options;
  }

  ProcessResult RunPlugin(const std::string& command, const std::string& stdinText,
                          bool shortTimeLimits = false) const {
    fs::create_directories(scratch_.path() / "tmp");
    return Tarnwick::Testing::RunProcess({Tarnwick::Testing::PluginExecutable(), command},
                                         PluginOptions(stdinText, shortTimeLimits));
  }

  static std::string SignRequest(const std::string& keyId, const Json& keySpec,
                                 const std::string& hashAlgorithm) {
    Json request = {{"contractVersion", "1.0"},
                    {"keyId", keyId},
                    {"keySpec", keySpec},
                    {"hashAlgorithm", hashAlgorithm},
                    {"payload", Base64Encode(kPayloadText)}};
    return request.dump();
  }
  static std::string DescribeRequest(const std::string& keyId) {
    return Json({{"contractVersion", "1.0"}, {"keyId", keyId}}).dump();
  }

  fs::path LogDirectory() const { return scratch_.path() / "logs"; }

  // The output file's lines, each checked to end in CR LF and to be one JSON
  // object, with a timestamp in [notBefore, now]; the timestamp is replaced
  // by 0 for comparison.
  static std::vector<Json> OutputLines(const std::string& channel, uint64_t notBefore) {
    std::vector<Json> lines;
    const fs::path file = fs::path(channel) / "KorvaneOutput.json";
    if (!fs::exists(file)) return lines;
    const std::string text = ReadFile(file);
    EXPECT_TRUE(text.size() >= 2 && text.substr(text.size() - 2) == "\r\n") << text;
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find("\r\n", start);
      if (end == std::string::npos) end = text.size();
      Json line = Json::parse(text.substr(start, end - start));
      EXPECT_GE(line["Timestamp"].get<uint64_t>(), notBefore);
      EXPECT_LE(line["Timestamp"].get<uint64_t>(), NowSeconds());
      line["Timestamp"] = 0;
      lines.push_back(line);
      start = end + 2;
    }
    return lines;
  }

  static Json SuccessLine(const TestServicePolicy& policy) {
    return {{"Result", "OK"},
            {"FunctionName", "notation-plugin-signing"},
            {"Timestamp", 0},
            {"ErrorCode", nullptr},
            {"SignServiceCertificateId", policy.certificateId}};
  }
  static Json ErrorLine(const TestServicePolicy& policy, int code, const std::string& name,
                        const Json& errorType, const Json& status) {
    return {{"Result", "ERROR"},
            {"FunctionName", "notation-plugin-signing"},
            {"Timestamp", 0},
            {"ErrorCode",
             {{"Code", code},
              {"Name", name},
              {"SignServiceErrorType", errorType},
              {"SignServiceStatusCode", status}}},
            {"SignServiceCertificateId", policy.certificateId}};
  }

  static std::string ErrorCodeOf(const ProcessResult& r) {
    try {
      return Json::parse(r.stderrText).at("errorCode").get<std::string>();
    } catch (const std::exception&) {
      return "<no error document: " + r.stderrText + ">";
    }
  }

  // Checks a failed run's error document: exit code 1, nothing on standard
  // output, the error code, and the message exactly or, for a message given
  // as "<start>…", its start followed by some text (the rest is a library's
  // own wording).
  static void ExpectErrorDocument(const ProcessResult& r, const std::string& errorCode,
                                  const std::string& expectedMessage) {
    EXPECT_EQ(1, r.exitCode);
    EXPECT_EQ("", r.stdoutText);
    const Json document = Json::parse(r.stderrText, nullptr, false);
    ASSERT_TRUE(document.is_object()) << r.stderrText;
    EXPECT_EQ(errorCode, document.value("errorCode", "")) << r.stderrText;
    const std::string message = document.value("errorMessage", "");
    const std::string ellipsis = "…";
    if (expectedMessage.ends_with(ellipsis)) {
      const std::string start = expectedMessage.substr(0, expectedMessage.size() - ellipsis.size());
      EXPECT_TRUE(message.starts_with(start) && message.size() > start.size()) << message;
    } else {
      EXPECT_EQ(expectedMessage, message);
    }
  }

  // Checks that a run ended as a failed append to `output` does: exit code 1,
  // nothing on standard output, the append's error document.
  static void ExpectAppendFailure(const ProcessResult& r, const fs::path& output) {
    EXPECT_EQ(1, r.exitCode) << r.stderrText;
    EXPECT_EQ("", r.stdoutText);
    EXPECT_EQ(
        Json({{"errorCode", "ERROR"},
              {"errorMessage", "Could not append to output file '" + output.string() + "'."}}),
        Json::parse(r.stderrText, nullptr, false));
  }

  // Checks the generate-signature response of a successful run against the
  // channel's chain and verifies the signature with the leaf's public key.
  void ExpectVerifiedSignature(const ProcessResult& r, const TestServicePolicy& policy,
                               const std::string& channel, const std::string& signingAlgorithm,
                               int digestBits) {
    ASSERT_EQ(0, r.exitCode) << r.stderrText;
    EXPECT_EQ("", r.stderrText);
    Json response = Json::parse(r.stdoutText);
    EXPECT_EQ(channel, response["keyId"]);
    EXPECT_EQ(signingAlgorithm, response["signingAlgorithm"]);
    std::vector<std::string> chain = ChainDer(policy);
    ASSERT_EQ(chain.size(), response["certificateChain"].size());
    for (size_t i = 0; i < chain.size(); ++i) {
      EXPECT_EQ(Base64Encode(chain[i]), response["certificateChain"][i]) << i;
    }
    auto signature = Base64Decode(response["signature"].get<std::string>());
    ASSERT_TRUE(signature);
    EXPECT_EQ(
        "", Tarnwick::Testing::CheckRawSignature(
                chain.front(), Tarnwick::Testing::ShaDigest(kPayloadText, digestBits), *signature));
  }

  // Neither the Basic password nor its Base64 form in the given texts or in
  // any file below the scratch area except the channels' input files.
  void ExpectPasswordNowhere(const std::vector<std::string>& texts) {
    const std::string password = service_.BasicPassword();
    const std::string basic = Base64Encode(service_.BasicUsername() + ":" + password);
    for (const auto& text : texts) {
      EXPECT_EQ(std::string::npos, text.find(password)) << text;
      EXPECT_EQ(std::string::npos, text.find(basic)) << text;
    }
    bool sawLog = false;
    for (const auto& entry : fs::recursive_directory_iterator(scratch_.path())) {
      if (!entry.is_regular_file()) continue;
      if (entry.path().filename() == "KorvaneInputParameters.json") continue;
      const std::string content = ReadFile(entry.path());
      if (entry.path().parent_path() == LogDirectory()) sawLog = true;
      EXPECT_EQ(std::string::npos, content.find(password)) << entry.path();
      EXPECT_EQ(std::string::npos, content.find(basic)) << entry.path();
    }
    EXPECT_TRUE(sawLog) << "no log file was written";
  }

  TestService service_;
  ScratchDir scratch_;
  int channels_ = 0;
};

TEST_F(BackendModeTest, RsaChannelSignsWithRsaPssAndSha384AndAppendsOk) {
  const TestServicePolicy& policy = service_.Policy("rsa-3072");
  const std::string channel = PrepareChannel(policy);
  const uint64_t before = NowSeconds();
  ProcessResult r = RunPlugin("generate-signature", SignRequest(channel, "RSA-3072", "SHA-384"));
  ExpectVerifiedSignature(r, policy, channel, "RSASSA-PSS-SHA-384", 384);
  EXPECT_EQ(std::vector<Json>{SuccessLine(policy)}, OutputLines(channel, before));

  auto sent = service_.Requests(Tarnwick::Testing::kOperationSignServiceSignHash);
  ASSERT_EQ(1u, sent.size());
  const RecordedRequest& request = sent[0];
  EXPECT_EQ("POST", request.method);
  EXPECT_EQ("/sign/hash", request.path);
  EXPECT_EQ(200, request.status);
  EXPECT_EQ("application/json", request.Header("Accept"));
  EXPECT_EQ("Basic " + Base64Encode(service_.BasicUsername() + ":" + service_.BasicPassword()),
            request.Header("Authorization"));
  const std::string userAgent = request.Header("User-Agent").value_or("");
  EXPECT_EQ(0u, userAgent.rfind("notation-tarnwick/6.2.0.0 (", 0)) << userAgent;
  ASSERT_TRUE(request.multipart);
  std::vector<std::pair<std::string, std::string>> parts;
  for (const auto& part : *request.multipart) parts.emplace_back(part.name, part.value);
  std::vector<std::pair<std::string, std::string>> expected = {
      {"UserId", "00000000-0000-0000-0000-000000000000"},
      {"AccountId", "00000000-0000-0000-0000-000000000000"},
      {"CertificateId", policy.certificateId},
      {"Payload", Base64Encode(Tarnwick::Testing::ShaDigest(kPayloadText, 384))},
      {"SignatureAlgorithm", "RsaPss"},
      {"RsaHashAlgorithm", "2.16.840.1.101.3.4.2.2"},
  };
  EXPECT_EQ(expected, parts);
  for (const auto& part : *request.multipart) {
    bool typed = false;
    for (const auto& [name, value] : part.headers) {
      if (name == "Content-Type") typed = value == "text/plain; charset=utf-8";
    }
    EXPECT_TRUE(typed) << part.name;
  }
  ExpectPasswordNowhere({r.stdoutText, r.stderrText});
}

TEST_F(BackendModeTest, EcChannelSignsWithEcdsaAndNoHashPart) {
  for (const char* slug : {"ec-256", "ec-384"}) {
    const TestServicePolicy& policy = service_.Policy(slug);
    const std::string channel = PrepareChannel(policy);
    const uint64_t before = NowSeconds();
    const bool p256 = std::string(slug) == "ec-256";
    ProcessResult r =
        RunPlugin("generate-signature",
                  SignRequest(channel, p256 ? "EC-256" : "EC-384", p256 ? "SHA-256" : "SHA-384"));
    ExpectVerifiedSignature(r, policy, channel, p256 ? "ECDSA-SHA-256" : "ECDSA-SHA-384",
                            p256 ? 256 : 384);
    EXPECT_EQ(std::vector<Json>{SuccessLine(policy)}, OutputLines(channel, before));
    auto sent = service_.Requests(Tarnwick::Testing::kOperationSignServiceSignHash);
    ASSERT_FALSE(sent.empty());
    const RecordedRequest& request = sent.back();
    EXPECT_EQ("Ecdsa", request.Part("SignatureAlgorithm"));
    EXPECT_EQ(std::nullopt, request.Part("RsaHashAlgorithm"));
    ASSERT_TRUE(request.multipart);
    EXPECT_EQ(5u, request.multipart->size());
  }
}

TEST_F(BackendModeTest, AForbiddenReplyIsAccessDenied) {
  const TestServicePolicy& policy = service_.Policy("rsa-2048");
  // The service refuses a wrong password with 403.
  const std::string channel = PrepareChannel(
      policy, [](Json& input) { input["BasicAuthenticationPassword"] = "not-the-password"; });
  const uint64_t before = NowSeconds();
  ProcessResult r = RunPlugin("generate-signature", SignRequest(channel, "RSA-2048", "SHA-256"));
  EXPECT_EQ(1, r.exitCode);
  EXPECT_EQ("", r.stdoutText);
  EXPECT_EQ("ACCESS_DENIED", ErrorCodeOf(r));
  EXPECT_EQ(std::vector<Json>{ErrorLine(policy, 2, "AccessDenied", "NonSuccessStatusCode", 403)},
            OutputLines(channel, before));
  EXPECT_EQ(std::string::npos, r.stderrText.find("not-the-password"));
}

TEST_F(BackendModeTest, ErrorRepliesAreRecordedWithTheirStatus) {
  struct Case {
    int status;
    const char* errorCode;
    int code;
    const char* name;
  } cases[] = {
      {500, "ERROR", 5, "Error"},
      {401, "ACCESS_DENIED", 2, "AccessDenied"},
      {404, "ERROR", 5, "Error"},
      // A status without a name is a reply like any other.
      {418, "ERROR", 5, "Error"},
  };
  const TestServicePolicy& policy = service_.Policy("rsa-3072");
  for (const auto& c : cases) {
    service_.SetFaults(
        {{Tarnwick::Testing::kOperationSignServiceSignHash, {{"status", c.status}}}});
    const std::string channel = PrepareChannel(policy);
    const uint64_t before = NowSeconds();
    ProcessResult r = RunPlugin("generate-signature", SignRequest(channel, "RSA-3072", "SHA-256"));
    EXPECT_EQ(1, r.exitCode) << c.status;
    EXPECT_EQ("", r.stdoutText);
    EXPECT_EQ(c.errorCode, ErrorCodeOf(r)) << c.status;
    EXPECT_EQ(
        std::vector<Json>{ErrorLine(policy, c.code, c.name, "NonSuccessStatusCode", c.status)},
        OutputLines(channel, before))
        << c.status;
  }
}

TEST_F(BackendModeTest, AnUnreachableServiceEndsInTimeout) {
  const TestServicePolicy& policy = service_.Policy("ec-256");
  const int port = Tarnwick::Testing::UnusedLoopbackPort();
  const std::string channel = PrepareChannel(policy, [port](Json& input) {
    input["ApiUrl"] = "https://127.0.0.1:" + std::to_string(port) + "/";
  });
  const uint64_t before = NowSeconds();
  const auto started = std::chrono::steady_clock::now();
  ProcessResult r =
      RunPlugin("generate-signature", SignRequest(channel, "EC-256", "SHA-256"), true);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
  EXPECT_EQ(1, r.exitCode);
  EXPECT_EQ("TIMEOUT", ErrorCodeOf(r));
  EXPECT_EQ(std::vector<Json>{ErrorLine(policy, 5, "Error", "GeneralCommunicationError", nullptr)},
            OutputLines(channel, before));
}

TEST_F(BackendModeTest, AThrottledServiceIsThrottledButRecordedAsCommunicationError) {
  service_.SetFaults({{Tarnwick::Testing::kOperationSignServiceSignHash, {{"status", 429}}}});
  const TestServicePolicy& policy = service_.Policy("ec-256");
  const std::string channel = PrepareChannel(policy);
  const uint64_t before = NowSeconds();
  ProcessResult r =
      RunPlugin("generate-signature", SignRequest(channel, "EC-256", "SHA-256"), true);
  EXPECT_EQ(1, r.exitCode);
  EXPECT_EQ("THROTTLED", ErrorCodeOf(r));
  EXPECT_EQ(std::vector<Json>{ErrorLine(policy, 5, "Error", "GeneralCommunicationError", nullptr)},
            OutputLines(channel, before));
  EXPECT_GE(service_.Requests(Tarnwick::Testing::kOperationSignServiceSignHash).size(), 2u);
}

// A reply cut off after its headers, or stalling past the attempt's time
// limit while its body is read, is one request and a communication failure.
// The stall lasts far longer than the upper bound on the run, which leaves
// room for a loaded machine.
TEST_F(BackendModeTest, AReplyCutOffAfterItsHeadersIsSentOnceAndACommunicationError) {
  const TestServicePolicy& policy = service_.Policy("ec-256");
  for (const Json& fault : {Json{{"truncateBody", true}}, Json{{"stallBodyMs", 60000}}}) {
    SCOPED_TRACE(fault.dump());
    service_.Reset();
    service_.SetFaults({{Tarnwick::Testing::kOperationSignServiceSignHash, fault}});
    const std::string channel = PrepareChannel(policy);
    const uint64_t before = NowSeconds();
    const auto started = std::chrono::steady_clock::now();
    ProcessResult r =
        RunPlugin("generate-signature", SignRequest(channel, "EC-256", "SHA-256"), true);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    EXPECT_EQ(1, r.exitCode);
    EXPECT_EQ("ERROR", ErrorCodeOf(r));
    EXPECT_NE(std::string::npos, r.stderrText.find("Error while reading the response body: "))
        << r.stderrText;
    EXPECT_EQ(
        std::vector<Json>{ErrorLine(policy, 5, "Error", "GeneralCommunicationError", nullptr)},
        OutputLines(channel, before));
    EXPECT_EQ(1u, service_.Requests(Tarnwick::Testing::kOperationSignServiceSignHash).size());
  }
}

// The total limit reached while the sign service's reply body is arriving
// ends the run as that limit's timeout: throttled after a 429, a timeout
// otherwise. The sign request is not sent again for the body.
TEST_F(BackendModeTest, ABodyStallingUntilTheTotalLimitEndsAsThatLimitsTimeout) {
  const TestServicePolicy& policy = service_.Policy("ec-256");
  const Json stall = {{"stallBodyMs", 60000}};
  struct Case {
    const char* name;
    Json fault;
    const char* code;
    const char* message;
    size_t signRequests;
  } cases[] = {
      {"429, then a body that stalls",
       {{"sequence", Json::array({Json{{"status", 429}}})}, {"then", stall}},
       "THROTTLED",
       "Tarnwick API call has been throttled with status code 429.",
       2},
      {"a body that stalls", stall, "TIMEOUT",
       "Tarnwick API call failed because the total timeout has been reached (last HTTP status "
       "code: <none yet>).",
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service_.Reset();
    service_.SetFaults({{Tarnwick::Testing::kOperationSignServiceSignHash, c.fault}});
    const std::string channel = PrepareChannel(policy);
    const uint64_t before = NowSeconds();
    fs::create_directories(scratch_.path() / "tmp");
    ProcessOptions options =
        PluginOptions(SignRequest(channel, "EC-256", "SHA-256"), /*shortTimeLimits=*/true);
    // Long enough for a second attempt on a loaded machine.
    options.environment["TARNWICK_SERVICE_UNAVAILABLE_TIMEOUT_IN_SECONDS"] = "8";
    options.environment["TARNWICK_HTTP_REQUEST_TIMEOUT_IN_SECONDS"] = "60";
    const auto started = std::chrono::steady_clock::now();
    ProcessResult r = Tarnwick::Testing::RunProcess(
        {Tarnwick::Testing::PluginExecutable(), "generate-signature"}, options);
    const auto elapsed = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(1, r.exitCode);
    EXPECT_EQ("", r.stdoutText);
    EXPECT_EQ(c.code, ErrorCodeOf(r));
    EXPECT_EQ(c.message, Json::parse(r.stderrText).value("errorMessage", "")) << r.stderrText;
    EXPECT_EQ(
        std::vector<Json>{ErrorLine(policy, 5, "Error", "GeneralCommunicationError", nullptr)},
        OutputLines(channel, before));
    EXPECT_EQ(c.signRequests,
              service_.Requests(Tarnwick::Testing::kOperationSignServiceSignHash).size());
    EXPECT_GE(elapsed, std::chrono::milliseconds(7900));
    EXPECT_LT(elapsed, std::chrono::seconds(40));
  }
}

// Each sign request that reaches the service is an attempt of the
// resilience pipeline, with its retry line: one that the service reads and
// leaves unanswered on a connection used before is not sent again by the
// transport on its own.
TEST_F(BackendModeTest, EverySignRequestThatArrivesIsAnAttempt) {
  service_.SetFaults(
      {{Tarnwick::Testing::kOperationSignServiceSignHash,
        {{"sequence", Json::array({Json{{"status", 503}}, Json{{"close", true}}})}}}});
  const TestServicePolicy& policy = service_.Policy("ec-256");
  const std::string channel = PrepareChannel(policy);
  const uint64_t before = NowSeconds();
  ProcessResult r = RunPlugin("generate-signature", SignRequest(channel, "EC-256", "SHA-256"));
  ExpectVerifiedSignature(r, policy, channel, "ECDSA-SHA-256", 256);
  EXPECT_EQ(std::vector<Json>{SuccessLine(policy)}, OutputLines(channel, before));
  auto sent = service_.Requests(Tarnwick::Testing::kOperationSignServiceSignHash);
  ASSERT_EQ(3u, sent.size());
  // Each on a connection of its own.
  EXPECT_NE(sent[0].connection, sent[1].connection);
  EXPECT_NE(sent[1].connection, sent[2].connection);
  std::string log;
  for (const auto& entry : fs::directory_iterator(LogDirectory())) log += ReadFile(entry.path());
  size_t retries = 0;
  for (size_t at = log.find("will retry after"); at != std::string::npos;
       at = log.find("will retry after", at + 1)) {
    ++retries;
  }
  EXPECT_EQ(2u, retries) << log;
}

TEST_F(BackendModeTest, AChannelWithoutInputFileIsRefusedWithoutAnOutputFile) {
  const fs::path channel = scratch_.path() / "empty-channel";
  fs::create_directories(channel);
  for (const std::string command : {"generate-signature", "describe-key"}) {
    ProcessResult r = RunPlugin(
        command, command == "describe-key" ? DescribeRequest(channel.string())
                                           : SignRequest(channel.string(), "RSA-2048", "SHA-256"));
    EXPECT_EQ(1, r.exitCode);
    EXPECT_EQ("", r.stdoutText);
    EXPECT_EQ(
        "{\n  \"errorCode\": \"VALIDATION_ERROR\",\n  \"errorMessage\": \"CommunicationChannel "
        "input could not be parsed\"\n}",
        r.stderrText);
    EXPECT_FALSE(fs::exists(channel / "KorvaneOutput.json")) << command;
  }
  EXPECT_TRUE(service_.Requests(Tarnwick::Testing::kOperationSignServiceSignHash).empty());
}

// A key specification that names no member is signed (no hash algorithm is
// sent), logged and its chain converted; the signing algorithm that the
// response needs is derived right before the success line, so the run ends
// with error line 0 and VALIDATION_ERROR instead of a success line that no
// response follows. Every earlier failure ends the run as it would for a
// valid key specification.
TEST_F(BackendModeTest, AKeySpecificationWithoutMemberFailsBeforeTheSuccessLine) {
  const TestServicePolicy& policy = service_.Policy("rsa-2048");
  auto status = [](int code) {
    return Json{{Tarnwick::Testing::kOperationSignServiceSignHash, {{"status", code}}}};
  };
  struct Case {
    const char* what;
    std::function<void(Json&)> adjustInput;    // applied to the input file
    std::function<void(Json&)> adjustRequest;  // applied to the request
    Json faults;                               // of the test service, null for none
    bool outputFileIsADirectory;
    std::string errorCode;
    std::string message;  // of the error document; ending in "…": its beginning
    Json line;            // the one output line, null for none
    size_t signRequests;
  } cases[] = {
      {"nothing else", nullptr, nullptr, nullptr, false, "VALIDATION_ERROR",
       "Notation doesn't support key spec '9'.",
       ErrorLine(policy, 0, "ValidationError", nullptr, nullptr), 1},
      {"the sign service answers 403", nullptr, nullptr, status(403), false, "ACCESS_DENIED",
       "Tarnwick API call failed with status code 403.",
       ErrorLine(policy, 2, "AccessDenied", "NonSuccessStatusCode", 403), 1},
      {"the sign service answers 500", nullptr, nullptr, status(500), false, "ERROR",
       "Tarnwick API call failed with status code 500.",
       ErrorLine(policy, 5, "Error", "NonSuccessStatusCode", 500), 1},
      {"an ApiUrl that is no URL", [](Json& input) { input["ApiUrl"] = "not a url"; }, nullptr,
       nullptr, false, "VALIDATION_ERROR", "Invalid URI: …", nullptr, 0},
      {"a chain entry that is no certificate",
       [](Json& input) {
         input["Certificate"]["X509CertificateChainLeafToRootBytes"][1] =
             Base64Encode("not a certificate");
       },
       nullptr, nullptr, false, "ERROR", "The certificate could not be decoded: …",
       ErrorLine(policy, 5, "Error", nullptr, nullptr), 1},
      {"a payload that is not Base64", nullptr,
       [](Json& request) { request["payload"] = "not*base64"; }, nullptr, false, "VALIDATION_ERROR",
       "The input is not a valid Base-64 string as it contains a non-base 64 character, more "
       "than two padding characters, or an illegal character among the padding characters.",
       nullptr, 0},
      {"hash algorithm 7", nullptr, [](Json& request) { request["hashAlgorithm"] = 7; }, nullptr,
       false, "VALIDATION_ERROR", "Notation doesn't support hash algorithm '7'.",
       ErrorLine(policy, 0, "ValidationError", nullptr, nullptr), 0},
      {"an output file that is a directory", nullptr, nullptr, nullptr, true, "", "", nullptr, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    service_.Reset();
    if (!c.faults.is_null()) service_.SetFaults(c.faults);
    const std::string channel = PrepareChannel(policy, c.adjustInput);
    const fs::path output = fs::path(channel) / "KorvaneOutput.json";
    if (c.outputFileIsADirectory) fs::create_directory(output);
    Json request = Json::parse(SignRequest(channel, 9, "SHA-256"));
    if (c.adjustRequest) c.adjustRequest(request);
    const uint64_t before = NowSeconds();
    ProcessResult r = RunPlugin("generate-signature", request.dump());
    if (c.outputFileIsADirectory) {
      ExpectAppendFailure(r, output);
      EXPECT_TRUE(fs::is_directory(output));
      EXPECT_TRUE(fs::is_empty(output));
    } else {
      ExpectErrorDocument(r, c.errorCode, c.message);
      EXPECT_EQ(c.line.is_null() ? std::vector<Json>{} : std::vector<Json>{c.line},
                OutputLines(channel, before));
      EXPECT_EQ(!c.line.is_null(), fs::exists(output));
    }
    const auto sent = service_.Requests(Tarnwick::Testing::kOperationSignServiceSignHash);
    EXPECT_EQ(c.signRequests, sent.size());
    for (const RecordedRequest& signRequest : sent) {
      EXPECT_EQ("RsaPss", signRequest.Part("SignatureAlgorithm"));
      EXPECT_EQ(std::nullopt, signRequest.Part("RsaHashAlgorithm"));
    }
  }
}

// The append lock's file lives in the shared temporary folder, where another
// user may plant something in its place. The append of the success line
// refuses such a lock file after the sign service has signed; the error line
// meets the same refusal, and that failure ends the run. No line is written.
TEST_F(BackendModeTest, APlantedLockFileFailsTheAppendsAfterTheSignService) {
  const TestServicePolicy& policy = service_.Policy("rsa-2048");
  const std::string channel = PrepareChannel(policy);
  const fs::path tmp = scratch_.path() / "tmp";
  const fs::path lockFile = tmp / ("TarnwickKorvanesCommunicationChannelAppendToOutputFileMutex-" +
                                   std::to_string(::geteuid()));
  const std::string refusal =
      "Could not open the lock file '" + lockFile.string() +
      "' of the named mutex 'TarnwickKorvanesCommunicationChannelAppendToOutputFileMutex': ";
  const std::string notOurs =
      refusal + "it is not a regular file owned by user " + std::to_string(::geteuid()) + ".";
  const fs::path elsewhere = scratch_.Write("elsewhere", "");
  struct Case {
    const char* what;
    std::function<void()> plant;
    std::string message;
  };
  std::vector<Case> cases = {
      {"a symbolic link", [&] { fs::create_symlink(elsewhere, lockFile); },
       refusal + "it is a symbolic link."},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(lockFile.c_str(), 0600), 0); }, notOurs},
      {"a directory", [&] { fs::create_directories(lockFile); }, refusal + "Is a directory"},
  };
  if (::geteuid() == 0) {
    // As the superuser the tests can give the file another owner for real.
    cases.push_back({"another user's file",
                     [&] {
                       std::ofstream(lockFile).put('x');
                       ASSERT_EQ(::chown(lockFile.c_str(), 65534, 65534), 0);
                     },
                     notOurs});
  }
  auto run = [&] {
    ProcessOptions options = PluginOptions(SignRequest(channel, "RSA-2048", "SHA-256"), false);
    options.environment["XDG_RUNTIME_DIR"] = std::nullopt;
    fs::create_directories(tmp);
    return Tarnwick::Testing::RunProcess(
        {Tarnwick::Testing::PluginExecutable(), "generate-signature"}, options);
  };
  size_t signRequests = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::create_directories(tmp);
    fs::remove_all(lockFile);
    c.plant();
    ProcessResult r = run();
    EXPECT_EQ(1, r.exitCode);
    EXPECT_EQ("", r.stdoutText);
    EXPECT_EQ(Json({{"errorCode", "ERROR"}, {"errorMessage", c.message}}),
              Json::parse(r.stderrText, nullptr, false));
    EXPECT_EQ(++signRequests,
              service_.Requests(Tarnwick::Testing::kOperationSignServiceSignHash).size());
    EXPECT_FALSE(fs::exists(fs::path(channel) / "KorvaneOutput.json"));
  }
  fs::remove_all(lockFile);
  ProcessResult r = run();
  EXPECT_EQ(0, r.exitCode) << r.stderrText;
  EXPECT_EQ(std::vector<Json>{SuccessLine(policy)}, OutputLines(channel, 0));
}

// The steps run in their order: the sign service is asked first, the chain
// is converted once it has answered, and the output file is found only by
// the append. So a chain entry that is not a certificate fails the run only
// after a signature has been made (which is discarded), and a failure of the
// sign service comes first with its own error document and line; an output
// file that no line can be appended to does not matter to a run that writes
// no line.
TEST_F(BackendModeTest, TheChainAndTheOutputFileCountOnlyAfterTheSignService) {
  const TestServicePolicy& policy = service_.Policy("ec-256");
  const int unusedPort = Tarnwick::Testing::UnusedLoopbackPort();
  auto badChainEntry = [](Json& input) {
    input["Certificate"]["X509CertificateChainLeafToRootBytes"][1] =
        Base64Encode("not a certificate");
  };
  const std::string timeout =
      "Tarnwick API call failed because the total timeout has been reached (last HTTP status "
      "code: <none yet>).";
  const Json throttling = {{Tarnwick::Testing::kOperationSignServiceSignHash, {{"status", 429}}}};
  const Json chainLine = ErrorLine(policy, 5, "Error", nullptr, nullptr);
  const Json communicationLine =
      ErrorLine(policy, 5, "Error", "GeneralCommunicationError", nullptr);
  struct Case {
    const char* what;
    std::function<void(Json&)> adjust;  // applied to the input file
    Json faults;                        // of the test service, null for none
    bool outputFileIsADirectory;
    std::string errorCode;
    std::string message;  // of the error document; ending in "…": its beginning
    Json line;            // the one output line, null for none
    size_t minSignRequests, maxSignRequests;
  } cases[] = {
      {"a chain entry that is no certificate", badChainEntry, nullptr, false, "ERROR",
       "The certificate could not be decoded: …", chainLine, 1, 1},
      {"a null chain entry",
       [](Json& input) {
         input["Certificate"]["X509CertificateChainLeafToRootBytes"][1] = nullptr;
       },
       nullptr, false, "ERROR", "Value cannot be null. (Parameter 'rawData')", chainLine, 1, 1},
      {"a bad chain entry, the service answers 403",
       [&](Json& input) {
         badChainEntry(input);
         input["BasicAuthenticationPassword"] = "not-the-password";
       },
       nullptr, false, "ACCESS_DENIED", "Tarnwick API call failed with status code 403.",
       ErrorLine(policy, 2, "AccessDenied", "NonSuccessStatusCode", 403), 1, 1},
      {"a bad chain entry, an ApiUrl that is no URL",
       [&](Json& input) {
         badChainEntry(input);
         input["ApiUrl"] = "not a url";
       },
       nullptr, false, "VALIDATION_ERROR", "Invalid URI: …", nullptr, 0, 0},
      {"a bad chain entry, an unreachable service",
       [&](Json& input) {
         badChainEntry(input);
         input["ApiUrl"] = "https://127.0.0.1:" + std::to_string(unusedPort) + "/";
       },
       nullptr, false, "TIMEOUT", timeout, communicationLine, 0, 0},
      {"a bad chain entry, a service that answers 429", badChainEntry, throttling, false,
       "THROTTLED", "Tarnwick API call has been throttled with status code 429.", communicationLine,
       2, 100},
      {"a directory as the output file, an ApiUrl that is no URL",
       [](Json& input) { input["ApiUrl"] = "not a url"; }, nullptr, true, "VALIDATION_ERROR",
       "Invalid URI: …", nullptr, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    service_.Reset();
    if (!c.faults.is_null()) service_.SetFaults(c.faults);
    const std::string channel = PrepareChannel(policy, c.adjust);
    const fs::path output = fs::path(channel) / "KorvaneOutput.json";
    if (c.outputFileIsADirectory) fs::create_directory(output);
    const uint64_t before = NowSeconds();
    // Short time limits only where a time limit ends the run.
    const bool shortTimeLimits = c.errorCode == "TIMEOUT" || c.errorCode == "THROTTLED";
    ProcessResult r =
        RunPlugin("generate-signature", SignRequest(channel, "EC-256", "SHA-256"), shortTimeLimits);
    ExpectErrorDocument(r, c.errorCode, c.message);
    if (c.outputFileIsADirectory) {
      EXPECT_TRUE(fs::is_directory(output));
      EXPECT_TRUE(fs::is_empty(output));
    } else {
      const std::vector<Json> lines = OutputLines(channel, before);
      EXPECT_EQ(c.line.is_null() ? std::vector<Json>{} : std::vector<Json>{c.line}, lines);
      EXPECT_EQ(!c.line.is_null(), fs::exists(output));
    }
    const size_t signRequests =
        service_.Requests(Tarnwick::Testing::kOperationSignServiceSignHash).size();
    EXPECT_GE(signRequests, c.minSignRequests);
    EXPECT_LE(signRequests, c.maxSignRequests);
  }
}

// An output file that the append refuses (a link, which is never followed, a
// directory, a FIFO) is met by the append of the success line, after the
// sign service has signed; the error line meets it too, and that failure
// ends the run. Nothing is written, through the link or into the FIFO.
TEST_F(BackendModeTest, AnOutputFileTheAppendRefusesFailsTheRunAfterTheSignService) {
  const TestServicePolicy& policy = service_.Policy("ec-256");
  const fs::path target = scratch_.Write("elsewhere/target", "kept\n");
  const fs::path absentTarget = scratch_.path() / "elsewhere" / "absent";
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> plant;  // the output file's place
  } cases[] = {
      {"a symbolic link to a file",
       [&](const fs::path& output) { fs::create_symlink(target, output); }},
      {"a symbolic link to nothing",
       [&](const fs::path& output) { fs::create_symlink(absentTarget, output); }},
      {"a directory", [](const fs::path& output) { fs::create_directory(output); }},
      {"a FIFO", [](const fs::path& output) { ASSERT_EQ(::mkfifo(output.c_str(), 0600), 0); }},
  };
  size_t signRequests = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string channel = PrepareChannel(policy);
    const fs::path output = fs::path(channel) / "KorvaneOutput.json";
    c.plant(output);
    Tarnwick::Core::UniqueFd reader;
    if (fs::is_fifo(output))
      reader.Reset(::open(output.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    ProcessResult r = RunPlugin("generate-signature", SignRequest(channel, "EC-256", "SHA-256"));
    ExpectAppendFailure(r, output);
    EXPECT_EQ(++signRequests,
              service_.Requests(Tarnwick::Testing::kOperationSignServiceSignHash).size());
    if (reader) {
      char byte;
      EXPECT_LE(::read(reader.Get(), &byte, 1), 0) << "a line went into the FIFO";
    }
    if (fs::is_directory(fs::symlink_status(output))) {
      EXPECT_TRUE(fs::is_empty(output));
    }
  }
  EXPECT_EQ("kept\n", ReadFile(target));
  EXPECT_FALSE(fs::exists(absentTarget));

  // The same channel signs once its output file is a plain file again.
  const std::string channel = PrepareChannel(policy);
  fs::create_symlink(target, fs::path(channel) / "KorvaneOutput.json");
  EXPECT_EQ(1, RunPlugin("generate-signature", SignRequest(channel, "EC-256", "SHA-256")).exitCode);
  fs::remove(fs::path(channel) / "KorvaneOutput.json");
  const uint64_t before = NowSeconds();
  ProcessResult r = RunPlugin("generate-signature", SignRequest(channel, "EC-256", "SHA-256"));
  ExpectVerifiedSignature(r, policy, channel, "ECDSA-SHA-256", 256);
  EXPECT_EQ(std::vector<Json>{SuccessLine(policy)}, OutputLines(channel, before));
}

// Another user who may read the output file holding a lock on it for good,
// shared or exclusive. After the sign service has signed, the success line's
// append tries for the channel's time limit and fails; the error line's does
// the same, and that append failure ends the run after about twice the
// limit. The file keeps its earlier lines only, and a run on another channel
// of the user, started meanwhile, is not held up.
TEST_F(BackendModeTest, AnotherUsersLockOnTheOutputFileFailsTheRunAfterTwiceTheTimeLimit) {
  using Tarnwick::Testing::FileLockHolder;
  using Clock = std::chrono::steady_clock;
  constexpr auto kTimeLimit =
      BaseLibrary::CommunicationChannels::CommunicationChannel::kOutputFileLockTimeLimit;
  const TestServicePolicy& policy = service_.Policy("ec-256");
  auto signRequests = [&] {
    return service_.Requests(Tarnwick::Testing::kOperationSignServiceSignHash).size();
  };
  // The holder runs as another user: it must reach the file.
  fs::permissions(scratch_.path(), fs::perms::group_exec | fs::perms::others_exec,
                  fs::perm_options::add);
  Json earlierLine = SuccessLine(policy);
  earlierLine["Timestamp"] = 1;
  const std::string earlier = earlierLine.dump() + "\r\n";
  const std::string other = PrepareChannel(policy);
  for (const auto& c : Tarnwick::Testing::kBothLockModes) {
    SCOPED_TRACE(c.what);
    const std::string channel = PrepareChannel(policy);
    const fs::path output = fs::path(channel) / "KorvaneOutput.json";
    std::ofstream(output, std::ios::binary) << earlier;
    fs::permissions(channel, fs::perms::group_exec | fs::perms::others_exec, fs::perm_options::add);
    fs::permissions(output, fs::perms(0644));
    FileLockHolder holder(output, c.mode, FileLockHolder::Owner::kUnprivilegedUser);
    ASSERT_TRUE(holder.Holding());

    const size_t signedBefore = signRequests();
    const auto started = Clock::now();
    Clock::duration heldRunTook{};
    auto held = std::async(std::launch::async, [&] {
      ProcessResult r = RunPlugin("generate-signature", SignRequest(channel, "EC-256", "SHA-256"));
      heldRunTook = Clock::now() - started;
      return r;
    });

    // Once the sign service has signed for it, the run is trying to append;
    // a run on the other channel meanwhile signs and ends first.
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (signRequests() == signedBefore && Clock::now() < deadline &&
           held.wait_for(std::chrono::milliseconds(50)) == std::future_status::timeout) {
    }
    EXPECT_EQ(signedBefore + 1, signRequests());
    const uint64_t before = NowSeconds();
    fs::remove(fs::path(other) / "KorvaneOutput.json");
    ProcessResult r = RunPlugin("generate-signature", SignRequest(other, "EC-256", "SHA-256"));
    ExpectVerifiedSignature(r, policy, other, "ECDSA-SHA-256", 256);
    EXPECT_EQ(std::vector<Json>{SuccessLine(policy)}, OutputLines(other, before));
    EXPECT_EQ(std::future_status::timeout, held.wait_for(std::chrono::seconds(0)))
        << "the other channel's run waited until the held one ended";

    r = held.get();
    ExpectAppendFailure(r, output);
    EXPECT_GE(heldRunTook, 2 * kTimeLimit);
    EXPECT_LT(heldRunTook, 2 * kTimeLimit + std::chrono::seconds(60));
    EXPECT_EQ(earlier, ReadFile(output));
    EXPECT_EQ(signedBefore + 2, signRequests());
  }
}

// Whether `text` begins with `prefix`; on failure the end of each is shown.
::testing::AssertionResult StartsWith(const std::string& text, const std::string& prefix) {
  if (text.compare(0, prefix.size(), prefix) == 0) return ::testing::AssertionSuccess();
  auto tail = [](const std::string& t) {
    return t.substr(t.size() - std::min<size_t>(t.size(), 300));
  };
  return ::testing::AssertionFailure()
         << "text of " << text.size() << " bytes ending in\n"
         << tail(text) << "\ndoes not begin with the " << prefix.size() << " bytes ending in\n"
         << tail(prefix);
}

// A file size limit (RLIMIT_FSIZE, as a quota or a nearly full disk sets
// one) that a line meets part-way: the write fails instead of ending the
// process, the part written is cut off again, and the run ends as it does
// after any failed write. Each file keeps whole lines only, and the next
// run's lines start cleanly after them.
TEST_F(BackendModeTest, AFileSizeLimitLeavesWholeLinesAndTheUsualResult) {
  const TestServicePolicy& policy = service_.Policy("ec-256");
  constexpr size_t kEarlierBytes = 8000;
  // Room for a part of a line, not for a whole one.
  constexpr size_t kRoomLeft = 40;
  const fs::path logFile = LogDirectory() / "Tarnwick.Korvanes.Notation.txt";
  struct Case {
    const char* what;
    bool outputFileFull;  // else the log file is the one near the limit
  } cases[] = {{"the output file near the limit", true}, {"the log file near the limit", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string channel = PrepareChannel(policy);
    const fs::path output = fs::path(channel) / "KorvaneOutput.json";
    fs::remove_all(LogDirectory());
    fs::create_directories(LogDirectory());
    // Whole lines of earlier runs.
    std::string earlier;
    Json earlierLine = SuccessLine(policy);
    earlierLine["Timestamp"] = 1;
    for (int n = 0; earlier.size() < kEarlierBytes; ++n) {
      earlier += c.outputFileFull ? earlierLine.dump() + "\r\n"
                                  : "2024-01-01 00:00:00,000 [1:1] INF <" + std::string(32, '0') +
                                        "> Tarnwick.Korvanes.Notation.Program - Earlier line " +
                                        std::to_string(n) + "\n";
    }
    std::ofstream(c.outputFileFull ? output : logFile, std::ios::binary) << earlier;

    ProcessOptions options = PluginOptions(SignRequest(channel, "EC-256", "SHA-256"), false);
    options.fileSizeLimitBytes = earlier.size() + kRoomLeft;
    fs::create_directories(scratch_.path() / "tmp");
    ProcessResult r = Tarnwick::Testing::RunProcess(
        {Tarnwick::Testing::PluginExecutable(), "generate-signature"}, options);
    const std::string logAfterLimit = ReadFile(logFile);
    ASSERT_FALSE(logAfterLimit.empty());
    EXPECT_EQ('\n', logAfterLimit.back()) << "a cut-off log line was left behind";
    EXPECT_LE(logAfterLimit.size(), *options.fileSizeLimitBytes);
    if (c.outputFileFull) {
      ExpectAppendFailure(r, output);
      const std::string outputAfterLimit = ReadFile(output);
      EXPECT_EQ(earlier.size(), outputAfterLimit.size());
      EXPECT_TRUE(StartsWith(outputAfterLimit, earlier));
    } else {
      ExpectVerifiedSignature(r, policy, channel, "ECDSA-SHA-256", 256);
      EXPECT_EQ(std::vector<Json>{SuccessLine(policy)}, OutputLines(channel, 0));
      EXPECT_TRUE(StartsWith(logAfterLimit, earlier));
    }

    // Without the limit, the next run's lines follow whole.
    const std::string outputBefore = fs::exists(output) ? ReadFile(output) : "";
    r = RunPlugin("generate-signature", SignRequest(channel, "EC-256", "SHA-256"));
    ExpectVerifiedSignature(r, policy, channel, "ECDSA-SHA-256", 256);
    const std::string outputAfter = ReadFile(output);
    EXPECT_TRUE(StartsWith(outputAfter, outputBefore));
    std::vector<Json> lines = OutputLines(channel, 0);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(SuccessLine(policy), lines.back());
    const std::string logAfter = ReadFile(logFile);
    ASSERT_TRUE(StartsWith(logAfter, logAfterLimit));
    std::vector<Tarnwick::Testing::LogLine> added =
        Tarnwick::Testing::ParseLogLines(logAfter.substr(logAfterLimit.size()));
    ASSERT_FALSE(added.empty());
    EXPECT_EQ("Tarnwick.Korvanes.Notation 6.2.0", added.front().message);
  }
}

TEST_F(BackendModeTest, DescribeKeyNeverWritesALine) {
  const TestServicePolicy& rsa = service_.Policy("rsa-3072");
  const TestServicePolicy& ec = service_.Policy("ec-521");
  const std::string rsaChannel = PrepareChannel(rsa);
  const std::string ecChannel = PrepareChannel(ec);
  const std::string unsupported =
      PrepareChannel(rsa, [](Json& input) { input["Certificate"]["KeySizeInBits"] = 1024; });

  ProcessResult r = RunPlugin("describe-key", DescribeRequest(rsaChannel));
  EXPECT_EQ(0, r.exitCode) << r.stderrText;
  EXPECT_EQ(Json({{"keyId", rsaChannel}, {"keySpec", "RSA-3072"}}), Json::parse(r.stdoutText));
  r = RunPlugin("describe-key", DescribeRequest(ecChannel));
  EXPECT_EQ(0, r.exitCode) << r.stderrText;
  EXPECT_EQ(Json({{"keyId", ecChannel}, {"keySpec", "EC-521"}}), Json::parse(r.stdoutText));
  r = RunPlugin("describe-key", DescribeRequest(unsupported));
  EXPECT_EQ(1, r.exitCode);
  EXPECT_EQ("VALIDATION_ERROR", ErrorCodeOf(r));

  for (const std::string& channel : {rsaChannel, ecChannel, unsupported}) {
    EXPECT_FALSE(fs::exists(fs::path(channel) / "KorvaneOutput.json")) << channel;
  }
  EXPECT_TRUE(service_.Requests().empty());
}

// The text of the JSON object `object` with `count` more members
// "<prefix>0".."<prefix><count-1>", each with the value `value` (JSON text).
std::string WithMembers(std::string object, const std::string& prefix, int count,
                        const std::string& value) {
  object.pop_back();  // the closing brace
  for (int i = 0; i < count; ++i) {
    if (object.back() != '{') object += ',';
    object += '"' + prefix + std::to_string(i) + "\":" + value;
  }
  return object + '}';
}

// Reading stays linear in the number of members of the inputs: the
// channel's input file, the request, and its pluginConfig (which backend mode
// reads and then ignores), with the masked request in the trace log. Each run
// has the same number of unknown members in all three. What is compared is
// the work the members cause: the plugin's CPU time less that of a run of
// the same inputs without them, measured just before, so that the fixed cost
// of starting the process does not pull the ratio of a quadratic reader
// down. Sixteen times as many members then take thirteen to twenty times
// that work, while a reader that compares each new member with even every
// sixteenth earlier one takes over two hundred times as much, or runs into
// the plugin's time limit.
TEST_F(BackendModeTest, InputsWithManyUnknownMembersAreReadInLinearTime) {
  constexpr int kMembers = 8000;
  const TestServicePolicy& policy = service_.Policy("ec-256");
  // The channel and the request of a run with `members` unknown members in
  // each input.
  auto prepare = [&](int members) {
    const std::string channel = PrepareChannel(policy);
    const fs::path input = fs::path(channel) / "KorvaneInputParameters.json";
    const std::string text = WithMembers(ReadFile(input), "Unknown", members, "7");
    std::ofstream(input, std::ios::binary | std::ios::trunc) << text;
    std::string request = WithMembers(DescribeRequest(channel), "unknown", members, "\"x\"");
    request.pop_back();
    request += ",\"pluginConfig\":" + WithMembers("{}", "key", members, "\"x\"") + '}';
    return std::pair{channel, request};
  };
  auto cpuTime = [this](const std::pair<std::string, std::string>& run) {
    ProcessResult r = RunPlugin("describe-key", run.second);
    EXPECT_EQ(0, r.exitCode) << r.stderrText;
    if (r.exitCode == 0) {
      EXPECT_EQ(Json({{"keyId", run.first}, {"keySpec", "EC-256"}}), Json::parse(r.stdoutText));
    }
    return std::chrono::nanoseconds(r.cpuTime);
  };
  const auto none = prepare(0);
  auto cost = [&](const std::pair<std::string, std::string>& run) {
    const std::chrono::nanoseconds fixed = cpuTime(none);
    return cpuTime(run) - fixed;
  };
  const auto small = prepare(kMembers);
  const auto large = prepare(Tarnwick::Testing::kSizeFactor * kMembers);
  const Tarnwick::Testing::Growth growth = Tarnwick::Testing::CompareCosts(
      3, [&] { return cost(small); }, [&] { return cost(large); });
  EXPECT_LT(growth.ratio, Tarnwick::Testing::kLinearithmicVersusQuadraticLimit) << growth;
}

TEST_F(BackendModeTest, ConcurrentPluginProcessesLeaveOneCompleteLineEach) {
  constexpr int kProcesses = 32;
  const TestServicePolicy& policy = service_.Policy("ec-256");
  const std::string channel = PrepareChannel(policy);
  const uint64_t before = NowSeconds();
  std::vector<ProcessResult> results(kProcesses);
  {
    std::vector<std::thread> threads;
    for (int i = 0; i < kProcesses; ++i) {
      threads.emplace_back([&, i] {
        results[i] = RunPlugin("generate-signature", SignRequest(channel, "EC-256", "SHA-256"));
      });
    }
    for (auto& thread : threads) thread.join();
  }
  for (const auto& r : results) {
    EXPECT_EQ(0, r.exitCode) << r.stderrText;
  }
  std::vector<Json> lines = OutputLines(channel, before);
  ASSERT_EQ(static_cast<size_t>(kProcesses), lines.size());
  for (const auto& line : lines) EXPECT_EQ(SuccessLine(policy), line);
  EXPECT_EQ(static_cast<size_t>(kProcesses),
            service_.Requests(Tarnwick::Testing::kOperationSignServiceSignHash).size());
}

TEST_F(BackendModeTest, ThePasswordNeverReachesALogLineOrAnOutput) {
  // Successes and failures of every kind, logged at the most verbose level.
  const TestServicePolicy& policy = service_.Policy("rsa-4096");
  std::vector<std::string> texts;
  auto run = [&](const std::string& command, const std::string& request,
                 bool shortTimeLimits = false) {
    ProcessResult r = RunPlugin(command, request, shortTimeLimits);
    texts.push_back(r.stdoutText);
    texts.push_back(r.stderrText);
  };
  const std::string channel = PrepareChannel(policy);
  run("generate-signature", SignRequest(channel, "RSA-4096", "SHA-512"));
  run("describe-key", DescribeRequest(channel));
  service_.SetFaults({{Tarnwick::Testing::kOperationSignServiceSignHash,
                       {{"status", 400}, {"problemDetails", {{"title", "Bad request"}}}}}});
  run("generate-signature", SignRequest(channel, "RSA-4096", "SHA-512"));
  service_.SetFaults({{Tarnwick::Testing::kOperationSignServiceSignHash, {{"close", true}}}});
  run("generate-signature", SignRequest(channel, "RSA-4096", "SHA-512"), true);
  const int port = Tarnwick::Testing::UnusedLoopbackPort();
  const std::string unreachable = PrepareChannel(policy, [port](Json& input) {
    input["ApiUrl"] = "https://127.0.0.1:" + std::to_string(port) + "/";
  });
  run("generate-signature", SignRequest(unreachable, "RSA-4096", "SHA-512"), true);
  const std::string badUrl =
      PrepareChannel(policy, [](Json& input) { input["ApiUrl"] = "not a url"; });
  run("generate-signature", SignRequest(badUrl, "RSA-4096", "SHA-512"));

  std::string log;
  for (const auto& entry : fs::directory_iterator(LogDirectory())) log += ReadFile(entry.path());
  EXPECT_NE(std::string::npos, log.find("Submitted backend signing request with certificate id '" +
                                        policy.certificateId + "'."))
      << log;
  ExpectPasswordNowhere(texts);
}

}  // namespace
}  // namespace Tarnwick::Korvanes::Notation
