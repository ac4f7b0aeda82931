// A password written into a URL (the API URL of frontend mode, the
// sign-service URL of a backend channel) reaches the service but no output
// of the plugin: not standard output or error, not the log file and not the
// channel's output file, with every sink at its most verbose level and a
// retried request, whose log line names the request's URL.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/crypto_check.h"
#include "tests/support/plugin_sandbox.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_service.h"

namespace Tarnwick::Korvanes::Notation {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using Tarnwick::Testing::Base64Encode;
using Tarnwick::Testing::PluginSandbox;
using Tarnwick::Testing::ProcessResult;
using Tarnwick::Testing::ReadFile;
using Tarnwick::Testing::TestService;

constexpr const char* kUser = "url-user";
constexpr const char* kPassword = "UrlPassw0rdInTheUserInfo";

// "https://127.0.0.1:PORT/..." with "url-user:<password>@" before the host.
std::string WithUserInformation(const std::string& url) {
  const size_t authority = url.find("://") + 3;
  return url.substr(0, authority) + kUser + ":" + kPassword + "@" + url.substr(authority);
}

// Every form in which the password could leak: as written, and Base64 of it
// alone and of the Basic credentials "user:password" (at every alignment,
// so that a Base64 text of a longer string holding them is found too).
std::vector<std::string> SecretForms() {
  std::vector<std::string> forms = {kPassword};
  for (const std::string& plain : {std::string(kPassword), std::string(kUser) + ":" + kPassword}) {
    for (size_t shift = 0; shift < 3; ++shift) {
      std::string encoded = Base64Encode(std::string(shift, 'x') + plain);
      // Drop the characters that depend on the neighbours.
      const size_t skip = shift == 0 ? 0 : 4;
      encoded = encoded.substr(skip, encoded.size() - skip - 4);
      forms.push_back(encoded);
    }
  }
  return forms;
}

void ExpectNoSecret(const std::string& where, const std::string& text) {
  for (const std::string& form : SecretForms()) {
    EXPECT_EQ(text.find(form), std::string::npos) << where << " holds '" << form << "':\n" << text;
  }
}

std::string AllLogFiles(const PluginSandbox& sandbox) {
  std::string text;
  if (!fs::exists(sandbox.LogDirectory())) return text;
  for (const auto& entry : fs::recursive_directory_iterator(sandbox.LogDirectory())) {
    if (entry.is_regular_file()) text += ReadFile(entry.path());
  }
  return text;
}

class CredentialRedactionTest : public ::testing::Test {
 protected:
  CredentialRedactionTest() {
    sandbox_.UseService(service_);
    sandbox_.environment["TARNWICK_LOG_FILE_LEVEL"] = "Trace";
    sandbox_.environment["TARNWICK_LOG_CONSOLE_LEVEL"] = "Trace";
  }

  // Checks every output of a run and that the retry line was written.
  void ExpectRedacted(const ProcessResult& r) {
    ExpectNoSecret("standard output", r.stdoutText);
    ExpectNoSecret("standard error", r.stderrText);
    const std::string log = AllLogFiles(sandbox_);
    ASSERT_NE(log.find(" VRB "), std::string::npos) << log;
    ExpectNoSecret("the log file", log);
    // The retry line names the URL with its user information replaced.
    EXPECT_NE(log.find("(operation key: "), std::string::npos) << log;
    EXPECT_NE(log.find("://***@127.0.0.1:"), std::string::npos) << log;
  }

  TestService service_;
  PluginSandbox sandbox_;
};

TEST_F(CredentialRedactionTest, APasswordInTheApiUrlReachesNoOutput) {
  sandbox_.environment["TARNWICK_API_URL"] = WithUserInformation(service_.ApiUrl());
  for (const char* stream : {"StdOut", "StdErr"}) {
    service_.Reset();
    service_.SetFaults(
        {{Tarnwick::Testing::kOperationMySigningPolicies, {{"statuses", Json::array({503})}}}});
    sandbox_.environment["TARNWICK_LOG_CONSOLE_OUTPUT_STREAM"] = stream;
    const std::string keyId = service_.Policy("ec-256").keyId;
    ProcessResult r =
        sandbox_.Run({"describe-key"}, Json({{"contractVersion", "1.0"}, {"keyId", keyId}}).dump());
    EXPECT_EQ(r.exitCode, 0) << r.stderrText;
    EXPECT_GE(service_.Requests(Tarnwick::Testing::kOperationMySigningPolicies).size(), 2u);
    ExpectRedacted(r);
  }
}

TEST_F(CredentialRedactionTest, APasswordInTheSignServiceUrlReachesNoOutput) {
  const Tarnwick::Testing::TestServicePolicy& policy = service_.Policy("rsa-2048");
  Json input = Json::parse(ReadFile(policy.directory / "channel-input.json"));
  input["ApiUrl"] = WithUserInformation(service_.SignServiceUrl());
  const fs::path channel = sandbox_.Root() / "channel" / "KorvaneInputParameters.json";
  fs::create_directories(channel.parent_path());
  std::ofstream(channel, std::ios::binary) << input.dump();

  auto sign = [&] {
    return sandbox_.Run({"generate-signature"}, Json({{"contractVersion", "1.0"},
                                                      {"keyId", channel.parent_path().string()},
                                                      {"keySpec", "RSA-2048"},
                                                      {"hashAlgorithm", "SHA-256"},
                                                      {"payload", Base64Encode("payload")}})
                                                    .dump());
  };
  // A success after a retry, then a failure (the reply that is not retried),
  // each with its channel line.
  service_.SetFaults(
      {{Tarnwick::Testing::kOperationSignServiceSignHash, {{"statuses", Json::array({503})}}}});
  ProcessResult signed_ = sign();
  EXPECT_EQ(signed_.exitCode, 0) << signed_.stderrText;
  EXPECT_EQ(service_.Requests(Tarnwick::Testing::kOperationSignServiceSignHash).size(), 2u);
  ExpectRedacted(signed_);
  service_.SetFaults({{Tarnwick::Testing::kOperationSignServiceSignHash,
                       {{"statuses", Json::array({503, 401})}}}});
  ProcessResult failed = sign();
  EXPECT_EQ(failed.exitCode, 1);
  ExpectRedacted(failed);
  const std::string output = ReadFile(channel.parent_path() / "KorvaneOutput.json");
  EXPECT_NE(output.find("\"OK\""), std::string::npos) << output;
  EXPECT_NE(output.find("\"ERROR\""), std::string::npos) << output;
  ExpectNoSecret("the channel output", output);
}

}  // namespace
}  // namespace Tarnwick::Korvanes::Notation
