#pragma once
// Runs the bundled signing service (tarnwick-test-service) as a child
// process for one test: the REST API of frontend mode and the sign service
// of backend mode, over real HTTP(S) on 127.0.0.1 with real keys.
//
//   Tarnwick::Testing::TestService service;          // TLS, six policies
//   RunProcess({PluginExecutable(), "describe-key"}, ...
//              TARNWICK_API_URL = service.ApiUrl(), SSL_CERT_FILE = service.CaFile(), ...);
//   auto sent = service.Requests(kOperationSignHash);
//
// The configuration, the admin endpoints and the files of the state
// directory are described in tests/test_service/README.md.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/scratch_dir.h"

namespace Tarnwick::Testing {

// Credentials and names of DefaultConfig().
inline constexpr const char* kTestOrganizationId = "6f0c2e7a-3b1d-4c55-9a8e-2d4b7c1e9f30";
inline constexpr const char* kTestApiToken = "tarnwick-test-api-token";
inline constexpr const char* kTestProjectSlug = "test-project";
inline constexpr const char* kTestUsername = "sign-user";
inline constexpr const char* kTestPassword = "sign-password";

// Operation names of the request log and of faults.
inline constexpr const char* kOperationMySigningPolicies = "MySigningPolicies";
inline constexpr const char* kOperationSignHash = "SignHash";
inline constexpr const char* kOperationChain = "Chain";
inline constexpr const char* kOperationSignServiceSignHash = "SignServiceSignHash";

using HeaderPairs = std::vector<std::pair<std::string, std::string>>;

struct RecordedPart {
  std::string name;
  HeaderPairs headers;
  std::string value;
};

// One request as the service received it.
struct RecordedRequest {
  long sequence = 0;
  double timeMs = 0;      // arrival, milliseconds after the service started
  long connection = 0;    // the connection it came on, numbered from 1 as accepted
  std::string operation;  // one of the kOperation... names, or "" for any other path
  std::string method;
  std::string target;  // as sent, percent-escapes included
  std::string path;
  std::string query;
  HeaderPairs headers;  // in name order
  std::string body;     // the exact bytes
  std::optional<std::vector<RecordedPart>> multipart;
  // The reply's status; 0 when the connection was closed instead; nothing
  // while the reply is still pending.
  std::optional<int> status;

  // The first value of a header, its name compared without regard to case.
  std::optional<std::string> Header(std::string_view name) const;
  // The value of the first multipart part named `name`.
  std::optional<std::string> Part(std::string_view name) const;
};

// A signing policy of the running service (from its service.json).
struct TestServicePolicy {
  std::filesystem::path directory;  // leaf.pem, chain-0.der, channel-input.json, ...
  std::string projectSlug;
  std::string signingPolicySlug;
  std::string keyId;    // "<projectSlug>/<signingPolicySlug>"
  std::string keyType;  // "Rsa" or "Ecdsa"
  int keySizeInBits = 0;
  std::string keySpec;  // "RSA-3072", "EC-256", ...
  std::string certificateId;
  std::string signingPolicyId;
};

class TestService {
 public:
  // TLS without client certificates; the credentials above; in project
  // kTestProjectSlug the policies "rsa-2048", "rsa-3072", "rsa-4096",
  // "ec-256", "ec-384" and "ec-521", each with a leaf-first chain.
  static nlohmann::json DefaultConfig();
  // One policy entry for a configuration's "policies" array.
  static nlohmann::json PolicyConfig(const std::string& signingPolicySlug,
                                     const std::string& keyType, int keySizeInBits);

  // Writes `config` and starts the service; returns once it listens. Throws
  // std::runtime_error (with the service's log) when it does not start.
  explicit TestService(nlohmann::json config = DefaultConfig());
  // Stops the service (SIGTERM) if Stop() has not done so; a non-zero exit
  // code then fails the current test.
  ~TestService();
  TestService(const TestService&) = delete;
  TestService& operator=(const TestService&) = delete;

  int Port() const { return port_; }
  std::string BaseUrl() const;         // "https://127.0.0.1:PORT/" ("http://" without TLS)
  std::string ApiUrl() const;          // BaseUrl() + "api/"
  std::string SignServiceUrl() const;  // BaseUrl(); the plugin appends "sign/hash"
  const std::filesystem::path& StateDir() const { return stateDir_.path(); }
  std::filesystem::path CaFile() const;  // CA of the TLS server certificate
  // client.pem holds certificate and key (the form of a certificate-store
  // file); the separate files suit clients that want them apart.
  std::filesystem::path ClientCertificateFile() const;
  std::filesystem::path ClientCertFile() const;
  std::filesystem::path ClientKeyFile() const;
  std::string ClientCertificateThumbprint() const;  // SHA-1, upper-case hex
  std::string OrganizationId() const;
  std::string ApiToken() const;
  std::string BasicUsername() const;
  std::string BasicPassword() const;
  // The content of service.json.
  const nlohmann::json& Info() const { return info_; }
  const std::vector<TestServicePolicy>& Policies() const { return policies_; }
  // The first policy with this signing-policy slug; throws when there is none.
  const TestServicePolicy& Policy(std::string_view signingPolicySlug) const;

  // Every request received since the start or the last Reset(); optionally
  // only those of one operation.
  std::vector<RecordedRequest> Requests() const;
  std::vector<RecordedRequest> Requests(std::string_view operation) const;
  // Replaces all faults (an object from operation name to fault). Throws
  // when the service refuses the description.
  void SetFaults(const nlohmann::json& faults);
  // Clears the request log and restores the configured faults.
  void Reset();

  // From starting the process until the port file appeared.
  std::chrono::milliseconds StartupTime() const { return startupTime_; }
  // What the service wrote to its standard output and error.
  std::string Log() const;
  // Sends SIGTERM and waits up to `timeout` (then SIGKILL). Returns the exit
  // code, 128 + signal number when a signal ended it; later calls return
  // the same value. The default leaves a sanitizer build room to finish its
  // exit checks on a loaded machine; a service that stops waits no longer.
  int Stop(std::chrono::milliseconds timeout = std::chrono::seconds(60));

  // Where generated signing keys are kept between runs:
  // $TARNWICK_TEST_KEY_CACHE, else <build dir>/test-key-cache.
  static std::filesystem::path KeyCacheDir();

 private:
  // Waits for the port file and reads service.json; throws when the service
  // ends or does not listen within the start timeout.
  void WaitUntilListening(std::chrono::steady_clock::time_point started);
  std::string AdminRequest(const std::string& method, const std::string& path,
                           const std::string& body) const;

  ScratchDir stateDir_;
  int pid_ = -1;
  int stdinPipe_ = -1;  // the service stops when this is closed
  std::optional<int> exitCode_;
  int port_ = 0;
  nlohmann::json info_;
  std::vector<TestServicePolicy> policies_;
  std::chrono::milliseconds startupTime_{0};
};

}  // namespace Tarnwick::Testing
