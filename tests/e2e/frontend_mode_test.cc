// Frontend mode end to end: the built plugin run as a child process, the
// way Notation runs it, against the bundled signing service over HTTPS on
// 127.0.0.1. Signatures are checked with OpenSSL against the returned leaf
// over the payload's digest; what the service received is checked where
// its form is fixed.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base_library/platform/environment/environment_utility.h"
#include "tests/support/child_process.h"
#include "tests/support/crypto_check.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_service.h"

namespace Tarnwick::Korvanes::Notation {
namespace {

using Json = nlohmann::json;
using Tarnwick::Testing::PluginExecutable;
using Tarnwick::Testing::ProcessOptions;
using Tarnwick::Testing::ProcessResult;
using Tarnwick::Testing::ReadFile;
using Tarnwick::Testing::RecordedRequest;
using Tarnwick::Testing::RunProcess;
using Tarnwick::Testing::ScratchDir;
using Tarnwick::Testing::TestService;

// Every sign request carries this Base64 payload. The tests decode it once and compare the
// service's received hash and the returned signature against ShaDigest of the decoded bytes, so
// the expected values follow it as long as it stays valid Base64.
constexpr const char* kPayload = "eyJtZWRpYVR5cGUiOiJhcHBsaWNhdGlvbi92bmQub2NpIn0+Pz8/";
// The plugin writes this file inside TARNWICK_LOG_FILE_DIRECTORY. Options points that directory at
// scratch/logs, and LogText reads the file from there.
constexpr const char* kLogFileName = "Tarnwick.Korvanes.Notation.txt";

// A JSON string as the service's documents and the plugin's writer escape
// it (ASCII input only): " & ' + < > ` and \ and control characters as
// escapes. Written here on its own, so that a fault of the plugin's writer
// cannot hide itself.
std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    // A byte at or above 0x80 fails this expectation, but the loop still handles it and the else
    // branch below copies it through unchanged.
    EXPECT_LT(c, 0x80) << "only ASCII is expected here";
    switch (c) {
      case '\\':
        out += "\\\\";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\t':
        out += "\\t";
        continue;
      default:
        break;
    }
    if (c < 0x20 || c == 0x7F || std::string_view("\"&'+<>`").find(ch) != std::string::npos) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04X", c);
      out += escaped;
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

// This is the user name the sign request's metadata is expected to carry. The effective uid is
// looked up in the password database, and when there is no entry the uid itself is written as
// decimal text.
std::string CurrentUserName() {
  struct passwd* entry = getpwuid(geteuid());
  // pw_name points into storage that getpwuid owns, so it is copied into the returned string right
  // away.
  return entry != nullptr ? entry->pw_name : std::to_string(geteuid());
}

// Returns the first certificate in the policy's leaf.pem, as DER. at(0) stops the test with an
// exception if the file holds no certificate.
std::string LeafDer(const Tarnwick::Testing::TestServicePolicy& policy) {
  return Tarnwick::Testing::CertificatesInPem(ReadFile(policy.directory / "leaf.pem")).at(0);
}

// The policy's chain as stored in its files, leaf first, DER.
std::vector<std::string> LeafToRoot(const Tarnwick::Testing::TestServicePolicy& policy) {
  // Reads chain-0.der, chain-1.der and so on, and stops at the first index without a file. Three
  // files give a three-element chain; if only chain-0 and chain-2 exist, the result holds just
  // chain-0.
  std::vector<std::string> chain;
  for (int i = 0;; ++i) {
    auto file = policy.directory / ("chain-" + std::to_string(i) + ".der");
    if (!std::filesystem::exists(file)) break;
    chain.push_back(ReadFile(file));
  }
  return chain;
}

// Decodes each Base64 string of the response's certificateChain array back to DER, keeping the
// response's order. The order is what the chain comparisons test.
std::vector<std::string> DecodedChain(const Json& response) {
  std::vector<std::string> chain;
  for (const Json& item : response.at("certificateChain")) {
    // The decode result is not checked before value() is taken, so an entry that fails to decode
    // ends the test with an error instead of a failed expectation.
    chain.push_back(Tarnwick::Testing::Base64Decode(item.get<std::string>()).value());
  }
  return chain;
}

// Describes one hash the contract accepts. bits selects the ShaDigest length that the returned
// signature is checked against.
struct Hash {
  const char* name;  // contract text
  int bits;
  const char* rsaName;  // RSA options' hash name
};
// ExpectSignsWithEveryHash runs one generate-signature per entry, so each policy is signed three
// times.
constexpr Hash kHashes[] = {
    {"SHA-256", 256, "Sha256"}, {"SHA-384", 384, "Sha384"}, {"SHA-512", 512, "Sha512"}};

class FrontendModeTest : public ::testing::Test {
 protected:
  // OddChainsTest passes its own configuration; every other fixture starts the service with the
  // default policies.
  explicit FrontendModeTest(Json config = TestService::DefaultConfig()) : service_(config) {}

  // The environment of one plugin run: the service's URL and credentials,
  // its CA, loopback without proxies, logs and temporary files in the
  // scratch directory, nothing from the user's own configuration.
  ProcessOptions Options(const std::string& stdinText) const {
    // The request text goes to the child's standard input. The map below sets or removes variables
    // for that run only.
    ProcessOptions options;
    options.stdinText = stdinText;
    auto& env = options.environment;
    env["TARNWICK_API_URL"] = service_.ApiUrl();
    env["TARNWICK_ORGANIZATION_ID"] = service_.OrganizationId();
    env["TARNWICK_API_TOKEN"] = service_.ApiToken();
    // caFile_ is set only by TwoServicesTest, to a bundle of both services' CAs. Otherwise the
    // child trusts this service's CA file.
    env["SSL_CERT_FILE"] = caFile_.value_or(service_.CaFile().string());
    // A nullopt value removes the variable from the child's environment, as for the proxies below.
    // Removing TARNWICK_ORGANIZATION_ID this way produces the configuration error checked in the
    // error-mapping tests.
    env["SSL_CERT_DIR"] = std::nullopt;
    // Both spellings are set, and all four proxy variables are removed, so the loopback
    // connections to the service never go through a proxy inherited from the caller.
    env["NO_PROXY"] = "127.0.0.1";
    env["no_proxy"] = "127.0.0.1";
    for (const char* proxy : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY"}) {
      env[proxy] = std::nullopt;
    }
    // Logs, temporary files and both configuration directories point into the scratch directory.
    // This way no file from the user's or the machine's own configuration can change a run.
    env["TARNWICK_LOG_FILE_DIRECTORY"] = (scratch_.path() / "logs").string();
    env["TMPDIR"] = scratch_.path().string();
    env["XDG_CONFIG_HOME"] = (scratch_.path() / "config").string();
    env["TARNWICK_SYSTEM_CONFIG_DIR"] = (scratch_.path() / "system").string();
    // Each of these is removed so the plugin sees its default. A test that needs one, such as the
    // trace log level, passes it through Run's environment argument, which is applied after
    // Options.
    for (const char* unset :
         {"TARNWICK_CONFIG_FILE", "TARNWICK_CI_USER_TOKEN", "TARNWICK_PROJECT_SLUG",
          "TARNWICK_SIGNING_POLICY_SLUG", "TARNWICK_TLS_CLIENT_CERTIFICATE",
          "TARNWICK_LOG_CONSOLE_LEVEL", "TARNWICK_LOG_FILE_LEVEL",
          "TARNWICK_INCLUDE_DUMMY_X509CERTIFICATE_FOR_GPG_KEYS",
          "TARNWICK_USE_LEGACY_CRYPTOKI_CERTIFICATE_TYPE",
          "TARNWICK_HTTP_REQUEST_TIMEOUT_IN_SECONDS"}) {
      env[unset] = std::nullopt;
    }
    // This total limit bounds the retries of a refused signing request. It is also the budget for
    // the 503 retry cases of GenerateSignatureSendsItsRequestsOverOneConnection.
    env["TARNWICK_SERVICE_UNAVAILABLE_TIMEOUT_IN_SECONDS"] = "30";
    return options;
  }

  // Per-call entries are copied over the defaults after Options has built them. So
  // {"TARNWICK_LOG_FILE_LEVEL", "trace"} wins over the removal that Options applies.
  ProcessResult Run(const std::string& command, const Json& request,
                    const std::map<std::string, std::optional<std::string>>& environment = {}) {
    ProcessOptions options = Options(request.dump());
    for (const auto& [name, value] : environment) options.environment[name] = value;
    return RunProcess({PluginExecutable(), command}, options);
  }

  // A null pluginConfig leaves the key out of the request entirely, rather than sending
  // "pluginConfig": null.
  static Json DescribeRequest(const std::string& keyId, Json pluginConfig = nullptr) {
    Json request = {{"contractVersion", "1.0"}, {"keyId", keyId}};
    if (!pluginConfig.is_null()) request["pluginConfig"] = pluginConfig;
    return request;
  }
  static Json SignRequest(const std::string& keyId, const std::string& keySpec,
                          const std::string& hashAlgorithm, Json pluginConfig = nullptr) {
    // Every sign request uses kPayload. Only the key, its spec, the hash name and the optional
    // pluginConfig vary.
    Json request = {{"contractVersion", "1.0"},
                    {"keyId", keyId},
                    {"keySpec", keySpec},
                    {"hashAlgorithm", hashAlgorithm},
                    {"payload", kPayload}};
    if (!pluginConfig.is_null()) request["pluginConfig"] = pluginConfig;
    return request;
  }

  static std::string ErrorDocument(const std::string& code, const std::string& message) {
    return "{\n  \"errorCode\": \"" + code + "\",\n  \"errorMessage\": " + JsonString(message) +
           "\n}";
  }

  // Returns an empty string until the plugin has written a log. This gives callers that record a
  // size before a run an offset of 0 on the first run.
  std::string LogText() const {
    auto file = scratch_.path() / "logs" / kLogFileName;
    return std::filesystem::exists(file) ? ReadFile(file) : std::string();
  }

  // Signs with every hash and checks the response and the signature.
  void ExpectSignsWithEveryHash(const Tarnwick::Testing::TestServicePolicy& policy) {
    const std::string payload = Tarnwick::Testing::Base64Decode(kPayload).value();
    // The key type picks the expected algorithm prefix. An "Rsa" policy signed with SHA-384 must
    // answer "RSASSA-PSS-SHA-384"; any other type must answer "ECDSA-SHA-384".
    const bool rsa = policy.keyType == "Rsa";
    for (const Hash& hash : kHashes) {
      ProcessResult r =
          Run("generate-signature", SignRequest(policy.keyId, policy.keySpec, hash.name));
      ASSERT_EQ(r.exitCode, 0) << policy.keyId << " " << hash.name << ": " << r.stderrText;
      EXPECT_EQ(r.stderrText, "");
      Json response = Json::parse(r.stdoutText);
      EXPECT_EQ(response.at("keyId"), policy.keyId);
      EXPECT_EQ(response.at("signingAlgorithm"),
                std::string(rsa ? "RSASSA-PSS-" : "ECDSA-") + hash.name);
      std::vector<std::string> chain = DecodedChain(response);
      // The chain must equal the policy's stored files in leaf-first order. Containing the same
      // certificates in another order is not enough.
      EXPECT_EQ(chain, LeafToRoot(policy)) << policy.keyId << " " << hash.name;
      // This guard keeps chain[0] below from reading past an empty chain.
      ASSERT_FALSE(chain.empty());
      EXPECT_EQ(chain[0], LeafDer(policy));
      std::string signature =
          Tarnwick::Testing::Base64Decode(response.at("signature").get<std::string>()).value();
      // The signature is checked against the leaf's public key over the digest of the decoded
      // payload, using the hash's bit length. An empty result means it verified; any other text is
      // the reason, shown by the expectation.
      EXPECT_EQ(Tarnwick::Testing::CheckRawSignature(
                    chain[0], Tarnwick::Testing::ShaDigest(payload, hash.bits), signature),
                "")
          << policy.keyId << " " << hash.name;
      // The success document, like the error document, ends at its closing brace with no line
      // break after it.
      EXPECT_EQ(r.stdoutText.back(), '}');  // no line break after the document
    }
  }

  // Members are constructed in this order, so the service is running before the scratch directory
  // exists. Both outlive every child process a test starts.
  TestService service_;
  ScratchDir scratch_;
  // Stays empty unless a subclass bundles more than one CA.
  std::optional<std::string> caFile_;
};

// Each describe-key must answer the key spec that matches the policy's type and size. For example,
// slug ec-384 must produce keySpec "EC-384".
TEST_F(FrontendModeTest, DescribesEveryKeyType) {
  struct Case {
    const char* slug;
    const char* keySpec;
  } cases[] = {{"rsa-2048", "RSA-2048"}, {"rsa-3072", "RSA-3072"}, {"rsa-4096", "RSA-4096"},
               {"ec-256", "EC-256"},     {"ec-384", "EC-384"},     {"ec-521", "EC-521"}};
  for (const Case& c : cases) {
    const std::string keyId = std::string("test-project/") + c.slug;
    ProcessResult r = Run("describe-key", DescribeRequest(keyId));
    EXPECT_EQ(r.exitCode, 0) << r.stderrText;
    EXPECT_EQ(r.stderrText, "");
    EXPECT_EQ(r.stdoutText,
              "{\n  \"keyId\": \"" + keyId + "\",\n  \"keySpec\": \"" + c.keySpec + "\"\n}");
  }
  // Each describe-key sends exactly one MySigningPolicies request, recorded in order. That is why
  // there are six in total and why requests[i] can be checked against cases[i].
  auto requests = service_.Requests();
  ASSERT_EQ(requests.size(), 6u);
  for (size_t i = 0; i < requests.size(); ++i) {
    const RecordedRequest& request = requests[i];
    EXPECT_EQ(request.operation, Tarnwick::Testing::kOperationMySigningPolicies);
    EXPECT_EQ(request.method, "GET");
    // The project and policy slugs travel as query parameters, with includeGpgKeys=Yes. The
    // organization id is part of the path.
    EXPECT_EQ(request.target, "/api/v1/" + service_.OrganizationId() +
                                  "/Cryptoki/MySigningPolicies?projectSlug=test-project"
                                  "&signingPolicySlug=" +
                                  cases[i].slug + "&includeGpgKeys=Yes");
    EXPECT_EQ(request.Header("Accept"), "application/json");
    EXPECT_EQ(request.Header("Authorization"), "Bearer " + service_.ApiToken());
    EXPECT_EQ(request.Header("User-Agent"),
              "Tarnwick.Korvanes.Notation/6.2.0 (" +
                  BaseLibrary::Utilities::EnvironmentUtility::GetOSVersion() + ")");
    // A GET here carries no body.
    EXPECT_EQ(request.body, "");
  }
}

// Three RSA sizes times three hashes make nine sign runs, each verified by OpenSSL against the
// leaf.
TEST_F(FrontendModeTest, SignsWithEveryRsaKeyAndHash) {
  for (const char* slug : {"rsa-2048", "rsa-3072", "rsa-4096"}) {
    ExpectSignsWithEveryHash(service_.Policy(slug));
  }
}

TEST_F(FrontendModeTest, SignsWithEveryEcKeyAndHash) {
  for (const char* slug : {"ec-256", "ec-384", "ec-521"}) {
    ExpectSignsWithEveryHash(service_.Policy(slug));
  }
}

// One generate-signature must send exactly two requests, in this order: the hash-signing POST and
// then the chain GET.
TEST_F(FrontendModeTest, SendsExactlyTheRequestsOfTheContract) {
  const auto& policy = service_.Policy("rsa-3072");
  ProcessResult r = Run("generate-signature", SignRequest(policy.keyId, "RSA-3072", "SHA-384"));
  ASSERT_EQ(r.exitCode, 0) << r.stderrText;

  auto requests = service_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  const RecordedRequest& signHash = requests[0];
  EXPECT_EQ(signHash.operation, Tarnwick::Testing::kOperationSignHash);
  EXPECT_EQ(signHash.method, "POST");
  // The signing request's target carries the organization in its path and has no query string.
  EXPECT_EQ(signHash.target, "/api/v1/" + service_.OrganizationId() + "/SigningRequests/SignHash");
  EXPECT_EQ(signHash.query, "");
  EXPECT_EQ(signHash.Header("Content-Type"), "application/json");
  EXPECT_EQ(signHash.Header("Accept"), "application/json");
  EXPECT_EQ(signHash.Header("Authorization"), "Bearer " + service_.ApiToken());
  const std::string userAgent = "Tarnwick.Korvanes.Notation/6.2.0 (" +
                                BaseLibrary::Utilities::EnvironmentUtility::GetOSVersion() + ")";
  EXPECT_EQ(signHash.Header("User-Agent"), userAgent);

  // The plugin's own command line, as the Windows quoting rules join it.
  std::string program = PluginExecutable();
  // The executable path is quoted only when it contains a space. For example, /opt/my plugin/x
  // becomes "/opt/my plugin/x" generate-signature.
  if (program.find(' ') != std::string::npos) program = "\"" + program + "\"";
  const std::string commandLine = program + " generate-signature";
  const std::string payload = Tarnwick::Testing::Base64Decode(kPayload).value();
  // The whole body is compared as text, so member order, the explicit nulls and the escaping all
  // matter. The hash is the Base64 SHA-384 digest of the decoded payload, and the OS, user and
  // command line go through JsonString like any other string in the body.
  const std::string expectedBody =
      "{\"description\":null,\"projectSlug\":\"test-project\",\"signingPolicySlug\":\"rsa-3072\","
      "\"signingPolicyId\":null,\"artifactConfigurationSlug\":null,"
      "\"artifactConfigurationId\":null,\"hashSigningData\":{\"hash\":\"" +
      Tarnwick::Testing::Base64Encode(Tarnwick::Testing::ShaDigest(payload, 384)) +
      "\",\"signatureAlgorithm\":\"Rsa\",\"rsaOptions\":{\"paddingMode\":\"Pss\","
      "\"hashAlgorithmOid\":null,\"hashAlgorithmName\":\"Sha384\"},\"ecdsaOptions\":null,"
      "\"mldsaOptions\":null,\"metadata\":{\"sourceProcess\":{\"operatingSystem\":{\"type\":"
      "\"Linux\",\"version\":" +
      JsonString(BaseLibrary::Utilities::EnvironmentUtility::GetOSVersion()) +
      ",\"architecture\":" +
      JsonString(BaseLibrary::Utilities::EnvironmentUtility::GetOSArchitecture()) +
      "},\"commandLine\":" + JsonString(commandLine) +
      ",\"user\":" + JsonString(CurrentUserName()) + "}}}}";
  EXPECT_EQ(signHash.body, expectedBody);
  // The bearer token may appear only in the Authorization header, never in the body.
  EXPECT_EQ(signHash.body.find(service_.ApiToken()), std::string::npos);

  const RecordedRequest& chain = requests[1];
  EXPECT_EQ(chain.operation, Tarnwick::Testing::kOperationChain);
  EXPECT_EQ(chain.method, "GET");
  std::smatch match;
  // The chain download's path must carry a lowercase 8-4-4-4-12 hex id. The captured id is matched
  // against the log's submitted line below.
  const std::regex chainTarget("/api/v1/" + service_.OrganizationId() +
                               "/SigningRequests/([0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-"
                               "[0-9a-f]{12})/X509Certificate/Chain");
  ASSERT_TRUE(std::regex_match(chain.target, match, chainTarget)) << chain.target;
  // The chain is requested as a PKCS #7 bag, not as JSON.
  EXPECT_EQ(chain.Header("Accept"), "application/x-pkcs7-certificates");
  EXPECT_EQ(chain.Header("Authorization"), "Bearer " + service_.ApiToken());
  EXPECT_EQ(chain.Header("User-Agent"), userAgent);
  EXPECT_EQ(chain.body, "");

  const std::string log = LogText();
  EXPECT_NE(log.find("Submitted hash signing request '" + service_.OrganizationId() + "/" +
                     match[1].str() + "'."),
            std::string::npos)
      << log;
  // The default rsa-3072 policy's chain is expected to hold three certificates.
  EXPECT_NE(log.find("Retrieved certificate chain with 3 certificates."), std::string::npos);
}

// The service is reached over HTTPS. The hash-signing request goes out on a
// connection of its own, which the chain download then reuses: a signature
// needs one connection (one TLS handshake). The signing request is sent again
// only by the retries, each time on a new connection, also when the service
// reads it and closes the connection unanswered: every one that arrives is
// an attempt with its retry line. A connection the service closes is not used
// again: the request goes out anew on a fresh one.
TEST_F(FrontendModeTest, GenerateSignatureSendsItsRequestsOverOneConnection) {
  const auto& policy = service_.Policy("ec-256");
  struct Case {
    const char* name;
    Json faults;
    // Operation names as the service records them, e.g. "SignHash" for kOperationSignHash.
    std::vector<std::string> operations;  // as received, in order
    // Connections are renumbered 1, 2, 3 by first use, so the check does not depend on the
    // service's own ids.
    std::vector<long> connections;        // of each request, numbered by first use
    int retryLines;                       // -1: not checked
  } cases[] = {
      {"no fault", Json::object(), {"SignHash", "Chain"}, {1, 1}, 0},
      {"503 first",
       {{Tarnwick::Testing::kOperationSignHash, {{"statuses", Json::array({503})}}}},
       {"SignHash", "SignHash", "Chain"},
       {1, 2, 2},
       1},
      {"503, then read and closed unanswered",
       {{Tarnwick::Testing::kOperationSignHash,
         {{"sequence", Json::array({Json{{"status", 503}}, Json{{"close", true}}})}}}},
       {"SignHash", "SignHash", "SignHash", "Chain"},
       {1, 2, 3, 3},
       2},
      // A GET may be sent once more by the transport itself.
      {"chain connection closed",
       {{Tarnwick::Testing::kOperationChain, {{"sequence", Json::array({Json{{"close", true}}})}}}},
       {"SignHash", "Chain", "Chain"},
       {1, 1, 2},
       -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Reset runs before each case, so Requests() holds only this case's traffic and the previous
    // case's faults are gone.
    service_.Reset();
    service_.SetFaults(c.faults);
    // The log file keeps growing across runs in the same scratch directory. Counting from this
    // offset limits the retry check to this run's lines.
    const size_t logged = LogText().size();
    ProcessResult r = Run("generate-signature", SignRequest(policy.keyId, "EC-256", "SHA-256"));
    ASSERT_EQ(r.exitCode, 0) << r.stderrText;
    std::vector<std::string> operations;
    std::vector<long> connections;
    std::vector<long> seen;  // the service's connection numbers in order of first use
    for (const RecordedRequest& request : service_.Requests()) {
      operations.push_back(request.operation);
      EXPECT_GT(request.connection, 0);
      // Service ids 7, 7 become 1, 1, and ids 7, 9, 9 become 1, 2, 2. A new id is appended to
      // seen, and its 1-based position is recorded.
      auto known = std::find(seen.begin(), seen.end(), request.connection);
      if (known == seen.end()) known = seen.insert(seen.end(), request.connection);
      connections.push_back(known - seen.begin() + 1);
    }
    EXPECT_EQ(operations, c.operations);
    EXPECT_EQ(connections, c.connections);
    // The chain-close case uses -1. A resend made by the transport itself is not an attempt of the
    // plugin's retry logic.
    if (c.retryLines >= 0) {
      const std::string log = LogText().substr(logged);
      int retries = 0;
      // Each search starts one past the previous hit, so overlapping text is never counted twice
      // and the loop ends at npos.
      for (size_t at = log.find("will retry after"); at != std::string::npos;
           at = log.find("will retry after", at + 1)) {
        ++retries;
      }
      EXPECT_EQ(retries, c.retryLines) << log;
    }
  }
}

// No policy matches the slug, so describe-key fails before any signing call. The whole standard
// error is compared, including the match count of 0.
TEST_F(FrontendModeTest, NoMatchingPolicyCannotBeResolved) {
  ProcessResult r = Run("describe-key", DescribeRequest("test-project/missing"));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.stdoutText, "");
  EXPECT_EQ(r.stderrText,
            ErrorDocument("VALIDATION_ERROR",
                          "Key with ID 'test-project/missing' cannot be resolved uniquely "
                          "(matches: 0)."));
}

// A key specification that names no member is no reason to refuse the
// request before the service is asked: the hash is signed without RSA
// options and the chain downloaded, and only the response's signing
// algorithm fails. What fails earlier (the pluginConfig, the payload, the
// hash algorithm) or at the service ends the run with its own error.
TEST_F(FrontendModeTest, AKeySpecificationWithoutMemberFailsOnlyAfterTheSignature) {
  // RSA key, but every case below overwrites keySpec with the number 9. That is a value no
  // key-spec member has.
  const auto& policy = service_.Policy("rsa-2048");
  // This is what a run sends when nothing stops it before the service: the hash is signed and the
  // chain downloaded, and only then does the key spec fail.
  const std::vector<std::string> signedAndDownloaded = {Tarnwick::Testing::kOperationSignHash,
                                                        Tarnwick::Testing::kOperationChain};
  struct Case {
    const char* what;
    std::function<void(Json&)> adjust;  // applied to the request
    // Left null, no faults are set, so the service answers normally after the Reset.
    Json faults;                        // of the test service, null for none
    std::string errorDocument;
    std::vector<std::string> operations;
  } cases[] = {
      {"nothing else", nullptr, nullptr,
       ErrorDocument("VALIDATION_ERROR", "Notation doesn't support key spec '9'."),
       signedAndDownloaded},
      {"hash algorithm 7",
       [](Json& request) { request["hashAlgorithm"] = 7; },
       nullptr,
       ErrorDocument("VALIDATION_ERROR", "Notation doesn't support hash algorithm '7'."),
       {}},
      {"payload not Base64",
       [](Json& request) { request["payload"] = "not base64!"; },
       nullptr,
       ErrorDocument("VALIDATION_ERROR",
                     "The input is not a valid Base-64 string as it contains a non-base 64 "
                     "character, more than two padding characters, or an illegal character "
                     "among the padding characters."),
       {}},
      {"pluginConfig ApiUrl not a URL",
       [](Json& request) {
         // Both the ApiUrl spelling and a value that is not a URL reach the same parse failure,
         // named under the canonical key.
         request["pluginConfig"] = {{"ApiUrl", "not a url"}};
       },
       nullptr,
       ErrorDocument("VALIDATION_ERROR", "Cannot parse pluginConfig parameter 'ApiUrl'."),
       {}},
      {"sign request answered 403",
       nullptr,
       {{Tarnwick::Testing::kOperationSignHash, {{"status", 403}}}},
       ErrorDocument("ACCESS_DENIED", "Tarnwick API call failed with status code 403."),
       {Tarnwick::Testing::kOperationSignHash}},
      {"sign request answered 500",
       nullptr,
       {{Tarnwick::Testing::kOperationSignHash, {{"status", 500}}}},
       ErrorDocument("ERROR", "Tarnwick API call failed with status code 500."),
       {Tarnwick::Testing::kOperationSignHash}},
      {"chain download answered 404",
       nullptr,
       {{Tarnwick::Testing::kOperationChain, {{"status", 404}}}},
       ErrorDocument("ERROR", "Tarnwick API call failed with status code 404."),
       signedAndDownloaded},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    service_.Reset();
    // A null faults value leaves the freshly reset service without faults. Only the cases that
    // need a failing answer install one.
    if (!c.faults.is_null()) service_.SetFaults(c.faults);
    Json request = SignRequest(policy.keyId, "RSA-2048", "SHA-256");
    // The number 9 is set before the case's adjustment. That lets each case add a failure that
    // must win because it is detected earlier.
    request["keySpec"] = 9;
    // Some cases have no adjustment function; the check skips the call for them.
    if (c.adjust) c.adjust(request);
    ProcessResult r = Run("generate-signature", request);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.stdoutText, "");
    EXPECT_EQ(r.stderrText, c.errorDocument);
    std::vector<std::string> operations;
    for (const RecordedRequest& recorded : service_.Requests()) {
      operations.push_back(recorded.operation);
    }
    EXPECT_EQ(operations, c.operations);
    // This loop runs only for cases where the signing request reached the service. For each one,
    // the request must name Rsa with rsaOptions present but null, since 9 selects no RSA options.
    for (const RecordedRequest& signHash :
         service_.Requests(Tarnwick::Testing::kOperationSignHash)) {
      // With exceptions turned off, a body that is not JSON parses to a discarded value. The
      // is_object assertion then reports it instead of an uncaught throw.
      const Json body = Json::parse(signHash.body, nullptr, false);
      ASSERT_TRUE(body.is_object()) << signHash.body;
      const Json& data = body["hashSigningData"];
      EXPECT_EQ(data["signatureAlgorithm"], "Rsa");
      EXPECT_TRUE(data.contains("rsaOptions") && data["rsaOptions"].is_null()) << signHash.body;
      EXPECT_TRUE(data["ecdsaOptions"].is_null() && data["mldsaOptions"].is_null());
      const std::string payload = Tarnwick::Testing::Base64Decode(kPayload).value();
      // Even with the key spec unresolved, the hash sent is the SHA-256 digest of the decoded
      // payload, as hashAlgorithm asks.
      EXPECT_EQ(data["hash"],
                Tarnwick::Testing::Base64Encode(Tarnwick::Testing::ShaDigest(payload, 256)));
    }
  }
}

// Each configuration is sent with both commands, and both must fail with the same document before
// any request reaches the service.
TEST_F(FrontendModeTest, PluginConfigKeysAreCheckedWithExactMessages) {
  struct Case {
    Json pluginConfig;
    std::string errorCode;
    std::string message;
  } cases[] = {
      {{{"Foo", "1"}, {"ApiUrl", service_.ApiUrl()}, {"bar", nullptr}},
       "VALIDATION_ERROR",
       "Unknown pluginConfig parameter(s): 'Foo', 'bar'."},
      {{{"ApiUrl", service_.ApiUrl()}, {"apiurl", service_.ApiUrl()}},
       "ERROR",
       "An item with the same key has already been added. Key: apiurl"},
      {{{"OrganizationId", "not-a-guid"}},
       "VALIDATION_ERROR",
       "Cannot parse pluginConfig parameter 'OrganizationId'."},
      {{{"apiurl", "not a uri"}},
       "VALIDATION_ERROR",
       "Cannot parse pluginConfig parameter 'ApiUrl'."},
      {{{"HttpRequestTimeoutInSeconds", "12345678901"}},
       "VALIDATION_ERROR",
       "Cannot parse pluginConfig parameter 'HttpRequestTimeoutInSeconds'."},
      {{{"HttpRequestTimeoutInSeconds", "4.5"}},
       "VALIDATION_ERROR",
       "The input string '4.5' was not in a correct format."},
      {{{"TlsClientCertificate", "ABCDEF"}},
       "VALIDATION_ERROR",
       "Cannot parse pluginConfig parameter 'TlsClientCertificate'."},
  };
  for (const Case& c : cases) {
    for (const char* command : {"describe-key", "generate-signature"}) {
      Json request = std::string(command) == "describe-key"
                         ? DescribeRequest("test-project/ec-256", c.pluginConfig)
                         : SignRequest("test-project/ec-256", "EC-256", "SHA-256", c.pluginConfig);
      ProcessResult r = Run(command, request);
      EXPECT_EQ(r.exitCode, 1);
      EXPECT_EQ(r.stdoutText, "");
      EXPECT_EQ(r.stderrText, ErrorDocument(c.errorCode, c.message)) << command;
    }
  }
  // A bad key ID is reported before the pluginConfig.
  ProcessResult r = Run("describe-key", DescribeRequest("no-slash", {{"Foo", "1"}}));
  EXPECT_EQ(r.stderrText, ErrorDocument("VALIDATION_ERROR",
                                        "Key ID 'no-slash' is not valid. Expected format: "
                                        "<ProjectSlug>/<SigningPolicySlug>."));
  // Not one of the fifteen failing runs above reached the service.
  EXPECT_TRUE(service_.Requests().empty());
}

TEST_F(FrontendModeTest, TheLogAtTraceNeverHoldsTheApiToken) {
  // The environment's token is wrong; the one in pluginConfig is right, so
  // success shows that the request's token was used.
  const std::string wrongToken = "environment-token-that-is-wrong";
  // Trace-level file logging, plus a deliberately wrong environment token, applied after Options'
  // defaults.
  const std::map<std::string, std::optional<std::string>> environment = {
      {"TARNWICK_LOG_FILE_LEVEL", "trace"}, {"TARNWICK_API_TOKEN", wrongToken}};
  // The lowercase key still overrides the environment's token, so the two successful runs below
  // prove that the request's value was used.
  const Json pluginConfig = {{"apitoken", service_.ApiToken()}};

  ProcessResult describe =
      Run("describe-key", DescribeRequest("test-project/ec-384", pluginConfig), environment);
  EXPECT_EQ(describe.exitCode, 0) << describe.stderrText;
  ProcessResult sign =
      Run("generate-signature",
          SignRequest("test-project/rsa-2048", "RSA-2048", "SHA-256", pluginConfig), environment);
  EXPECT_EQ(sign.exitCode, 0) << sign.stderrText;
  // And a run that fails, with the environment's (wrong) token.
  ProcessResult denied = Run("describe-key", DescribeRequest("test-project/ec-384"), environment);
  EXPECT_EQ(denied.exitCode, 1);
  EXPECT_EQ(denied.stderrText,
            ErrorDocument("ACCESS_DENIED", "Tarnwick API call failed with status code 401."));

  // Describe-key and generate-signature send three requests with the pluginConfig token. The
  // denied run sends the last one, with the environment's token, and sequence numbers identify
  // that last one.
  for (const auto& request : service_.Requests()) {
    const bool last = request.sequence == service_.Requests().back().sequence;
    EXPECT_EQ(request.Header("Authorization"),
              "Bearer " + (last ? wrongToken : service_.ApiToken()));
  }
  const std::string log = LogText();
  ASSERT_FALSE(log.empty());
  // At least one verbose line must be present; otherwise the token checks below would pass
  // trivially on a quiet log.
  EXPECT_NE(log.find(" VRB "), std::string::npos);
  EXPECT_NE(log.find("Updated options: "), std::string::npos);
  // The options dump shows a placeholder in the token's place. Its angle brackets are escaped the
  // way JsonString escapes < and >.
  EXPECT_NE(log.find("\\u003CRedactedApiToken\\u003E"), std::string::npos);
  EXPECT_NE(log.find("Model: "), std::string::npos);
  // Neither the valid token nor the wrong one may appear anywhere in the trace log.
  EXPECT_EQ(log.find(service_.ApiToken()), std::string::npos) << log;
  EXPECT_EQ(log.find(wrongToken), std::string::npos) << log;
}

// A second service instance with its own CA; both CAs are trusted.
class TwoServicesTest : public FrontendModeTest {
 protected:
  // other_ is already running when this body executes, because members are built before it. Both
  // CA files are concatenated into one bundle, which Options then uses as SSL_CERT_FILE.
  TwoServicesTest() {
    caFile_ =
        scratch_.Write("ca-bundle.pem", ReadFile(service_.CaFile()) + ReadFile(other_.CaFile()))
            .string();
  }
  // A second service with the default policies, its own CA, and its own URL.
  TestService other_;
};

// With ApiUrl overridden, describe-key and generate-signature must send all three of their calls
// to other_ and none to the configured service.
TEST_F(TwoServicesTest, APluginConfigApiUrlSendsAllThreeCallsToThatService) {
  const Json pluginConfig = {{"ApiUrl", other_.ApiUrl()}};
  ProcessResult describe =
      Run("describe-key", DescribeRequest("test-project/ec-256", pluginConfig));
  EXPECT_EQ(describe.exitCode, 0) << describe.stderrText;
  ProcessResult sign = Run("generate-signature",
                           SignRequest("test-project/ec-256", "EC-256", "SHA-256", pluginConfig));
  ASSERT_EQ(sign.exitCode, 0) << sign.stderrText;

  EXPECT_TRUE(service_.Requests().empty());
  std::vector<std::string> operations;
  for (const auto& request : other_.Requests()) operations.push_back(request.operation);
  EXPECT_EQ(operations, (std::vector<std::string>{Tarnwick::Testing::kOperationMySigningPolicies,
                                                  Tarnwick::Testing::kOperationSignHash,
                                                  Tarnwick::Testing::kOperationChain}));
  // The chain and the signature are the other service's.
  Json response = Json::parse(sign.stdoutText);
  std::vector<std::string> chain = DecodedChain(response);
  // The chain and signature checks against other_'s files show the response came from other_, not
  // from the configured service.
  EXPECT_EQ(chain, LeafToRoot(other_.Policy("ec-256")));
  const std::string payload = Tarnwick::Testing::Base64Decode(kPayload).value();
  EXPECT_EQ(
      Tarnwick::Testing::CheckRawSignature(
          chain.at(0), Tarnwick::Testing::ShaDigest(payload, 256),
          Tarnwick::Testing::Base64Decode(response.at("signature").get<std::string>()).value()),
      "");
  // Without the override the configured service is used again.
  EXPECT_EQ(Run("describe-key", DescribeRequest("test-project/ec-256")).exitCode, 0);
  // Without the override, the single describe-key goes to service_ again, which until then had
  // received nothing.
  EXPECT_EQ(service_.Requests().size(), 1u);
}

// Chains stored in other orders, with a stray certificate, without a root,
// and a policy listed twice.
Json OddChainsConfig() {
  Json config = TestService::DefaultConfig();
  Json policies = Json::array();
  Json rootFirst = TestService::PolicyConfig("root-first", "Rsa", 2048);
  rootFirst["chainOrder"] = "rootFirst";
  policies.push_back(rootFirst);
  Json shuffled = TestService::PolicyConfig("shuffled", "Ecdsa", 256);
  shuffled["chainOrder"] = "shuffled";
  policies.push_back(shuffled);
  Json unrelated = TestService::PolicyConfig("unrelated", "Ecdsa", 384);
  unrelated["includeUnrelatedCertificate"] = true;
  policies.push_back(unrelated);
  Json listed = TestService::PolicyConfig("unrelated-last", "Rsa", 3072);
  listed["chainOrder"] = Json::array({"intermediate", "root", "leaf", "unrelated"});
  policies.push_back(listed);
  Json noRoot = TestService::PolicyConfig("no-root", "Rsa", 2048);
  noRoot["omitRoot"] = true;
  policies.push_back(noRoot);
  // The same slug twice, with different key types, gives describe-key two matches.
  policies.push_back(TestService::PolicyConfig("twice", "Rsa", 2048));
  policies.push_back(TestService::PolicyConfig("twice", "Ecdsa", 256));
  config["policies"] = policies;
  return config;
}

class OddChainsTest : public FrontendModeTest {
 protected:
  // Starts the service with the odd policies instead of the default ones.
  OddChainsTest() : FrontendModeTest(OddChainsConfig()) {}
};

// Whatever order the service stores the bag in, the response must list the chain leaf first, and
// it must leave out the unrelated certificate.
TEST_F(OddChainsTest, TheChainComesLeafFirstWhateverOrderTheBagStored) {
  for (const char* slug : {"root-first", "shuffled", "unrelated", "unrelated-last"}) {
    const auto& policy = service_.Policy(slug);
    ProcessResult r =
        Run("generate-signature", SignRequest(policy.keyId, policy.keySpec, "SHA-256"));
    ASSERT_EQ(r.exitCode, 0) << slug << ": " << r.stderrText;
    Json response = Json::parse(r.stdoutText);
    EXPECT_EQ(DecodedChain(response), LeafToRoot(policy)) << slug;
    // The stored bag really differs from leaf first.
    EXPECT_NE(Tarnwick::Testing::CertificatesInPkcs7(ReadFile(policy.directory / "bag.p7b")),
              LeafToRoot(policy))
        << slug;
  }
}

// The chain without a root is detected only after the hash was signed and the chain downloaded.
// That is why both requests are expected.
TEST_F(OddChainsTest, AChainWithoutRootFailsAfterSigning) {
  ProcessResult r =
      Run("generate-signature", SignRequest("test-project/no-root", "RSA-2048", "SHA-256"));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.stdoutText, "");
  EXPECT_EQ(r.stderrText,
            ErrorDocument("VALIDATION_ERROR",
                          "Notation doesn't support certificate chains without a root "
                          "certificate."));
  std::vector<std::string> operations;
  for (const auto& request : service_.Requests()) operations.push_back(request.operation);
  EXPECT_EQ(operations, (std::vector<std::string>{Tarnwick::Testing::kOperationSignHash,
                                                  Tarnwick::Testing::kOperationChain}));
}

// The duplicate slug from OddChainsConfig makes the lookup ambiguous, and the message reports both
// matches.
TEST_F(OddChainsTest, TwoMatchingPoliciesCannotBeResolved) {
  ProcessResult r = Run("describe-key", DescribeRequest("test-project/twice"));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.stderrText,
            ErrorDocument("VALIDATION_ERROR",
                          "Key with ID 'test-project/twice' cannot be resolved uniquely "
                          "(matches: 2)."));
}

}  // namespace
}  // namespace Tarnwick::Korvanes::Notation
