/*
 * Launches the tarnwick-test-service program as a child process, with a JSON config written into a
 * scratch state directory. It waits until the service writes its port file, then reads
 * service.json for URLs, credentials and per-policy details. The child's stdin is a pipe the test
 * holds, and its output is appended to service.log in the state directory. Tests query and steer
 * the running service over HTTPS admin endpoints (recorded requests, faults, reset). Destruction
 * stops it with SIGTERM, then SIGKILL, and fails the current test when it ended with a non-zero
 * code.
 */
#include "tests/support/test_service.h"

#include <fcntl.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/crypto_check.h"

// posix_spawn is given this process's environment, so variables set in the test, for example with
// ScopedEnvironmentVariable, reach the service.
extern char** environ;

namespace Tarnwick::Testing {
namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;

constexpr auto kStartTimeout = std::chrono::seconds(120);  // a cold key cache under ASan is slow

// Compares without regard to ASCII case. The cast to unsigned char keeps std::tolower defined for
// bytes above 127.
bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

HeaderPairs ReadHeaders(const Json& array) {
  HeaderPairs headers;
  // Each header is a two-element JSON array of name and value. Order and duplicate names are kept,
  // and a missing element throws from at.
  for (const Json& pair : array) headers.emplace_back(pair.at(0), pair.at(1));
  return headers;
}

RecordedRequest ReadRequest(const Json& item) {
  RecordedRequest request;
  request.sequence = item.at("sequence").get<long>();
  request.timeMs = item.at("timeMs").get<double>();
  request.connection = item.at("connection").get<long>();
  request.operation = item.at("operation");
  request.method = item.at("method");
  request.target = item.at("target");
  request.path = item.at("path");
  request.query = item.at("query");
  request.headers = ReadHeaders(item.at("headers"));
  // A body that fails to decode is recorded as empty.
  request.body = Base64Decode(item.at("bodyBase64").get<std::string>()).value_or("");
  // A null multipart leaves the optional empty, which tells a non-multipart request apart from one
  // with no parts.
  if (!item.at("multipart").is_null()) {
    request.multipart.emplace();
    for (const Json& part : item.at("multipart")) {
      request.multipart->push_back(
          RecordedPart{part.at("name"), ReadHeaders(part.at("headers")), part.at("value")});
    }
  }
  // A null status leaves status unset.
  if (!item.at("status").is_null()) request.status = item.at("status").get<int>();
  return request;
}

}  // namespace

std::optional<std::string> RecordedRequest::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    // Case-insensitive, as HTTP header names are. With repeated headers, only the first value is
    // returned.
    if (EqualsIgnoreCase(key, name)) return value;
  }
  return std::nullopt;
}

std::optional<std::string> RecordedRequest::Part(std::string_view name) const {
  if (!multipart) return std::nullopt;
  for (const RecordedPart& part : *multipart) {
    // Part names are compared exactly, and the first part with the name wins.
    if (part.name == name) return part.value;
  }
  return std::nullopt;
}

Json TestService::PolicyConfig(const std::string& signingPolicySlug, const std::string& keyType,
                               int keySizeInBits) {
  return Json{{"projectSlug", kTestProjectSlug},
              {"signingPolicySlug", signingPolicySlug},
              {"keyType", keyType},
              {"keySizeInBits", keySizeInBits}};
}

// Six policies: RSA at 2048, 3072 and 4096 bits and ECDSA at 256, 384 and 521 bits. Each can be
// found later through Policy by its slug.
Json TestService::DefaultConfig() {
  return Json{{"tls", true},
              {"organizationId", kTestOrganizationId},
              {"apiToken", kTestApiToken},
              {"basicAuthentication", {{"username", kTestUsername}, {"password", kTestPassword}}},
              {"policies",
               {PolicyConfig("rsa-2048", "Rsa", 2048), PolicyConfig("rsa-3072", "Rsa", 3072),
                PolicyConfig("rsa-4096", "Rsa", 4096), PolicyConfig("ec-256", "Ecdsa", 256),
                PolicyConfig("ec-384", "Ecdsa", 384), PolicyConfig("ec-521", "Ecdsa", 521)}}};
}

fs::path TestService::KeyCacheDir() {
  // An empty value counts as unset and falls back to the folder under the build directory.
  if (const char* dir = std::getenv("TARNWICK_TEST_KEY_CACHE"); dir != nullptr && *dir != '\0') {
    return dir;
  }
  return fs::path(TARNWICK_BINARY_DIR) / "test-key-cache";
}

TestService::TestService(Json config) {
  // Faults close connections while clients write; that must fail the write,
  // not end the test process.
  signal(SIGPIPE, SIG_IGN);
  // The config file is written into the state directory before the service starts, since its path
  // is passed as an argument.
  const fs::path configFile = stateDir_.Write("config.json", config.dump(2));
  const fs::path logFile = StateDir() / "service.log";
  const std::string program = BuiltProgram("tarnwick-test-service");
  std::vector<std::string> args = {program,
                                   "--config",
                                   configFile.string(),
                                   "--state-dir",
                                   StateDir().string(),
                                   "--key-cache",
                                   KeyCacheDir().string(),
                                   "--exit-on-stdin-eof"};
  // argv points into the strings of args, which must stay alive until posix_spawn has returned.
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  int pipeFds[2];
  // O_CLOEXEC keeps the write end out of the child. The dup2 onto fd 0 gives the child a copy of
  // the read end without the flag.
  if (pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[0], STDIN_FILENO);
  // stdout goes to the log in append mode, and stderr is duplicated from it, so both streams share
  // service.log in the order written.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logFile.c_str(),
                                   O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  // Taken before the spawn, so startupTime_ and the start timeout include process creation.
  auto started = std::chrono::steady_clock::now();
  pid_t pid = -1;
  int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[0]);
  stdinPipe_ = pipeFds[1];
  // posix_spawn reports failure by its return value. pid_ stays unset, so nothing is stopped
  // later.
  if (spawned != 0) {
    ::close(stdinPipe_);
    throw std::runtime_error("cannot start " + program);
  }
  pid_ = pid;
  try {
    WaitUntilListening(started);
  } catch (...) {
    // A service that did not come up is stopped with a short timeout before the exception goes on
    // to the caller.
    Stop(std::chrono::seconds(1));
    throw;
  }
}

void TestService::WaitUntilListening(std::chrono::steady_clock::time_point started) {
  const fs::path portFile = StateDir() / "port";
  // Polls every millisecond until the port file exists, which marks the service as listening.
  while (!fs::exists(portFile)) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // An exit gives its status, and a signal gives 128 plus its number, so SIGKILL becomes 137.
      exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      // Clearing pid_ keeps Stop and the destructor from waiting on a process that has already
      // been reaped.
      pid_ = -1;
      throw std::runtime_error("tarnwick-test-service ended with " + std::to_string(*exitCode_) +
                               " before it listened:\n" + Log());
    }
    if (std::chrono::steady_clock::now() - started > kStartTimeout) {
      throw std::runtime_error("tarnwick-test-service did not start in time:\n" + Log());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  startupTime_ = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - started);
  // stoi skips leading spaces and stops at a trailing newline.
  port_ = std::stoi(ReadFile(portFile));
  info_ = Json::parse(ReadFile(StateDir() / "service.json"));
  for (const Json& policy : info_.at("policies")) {
    // Each policy directory in service.json is relative to the state directory.
    policies_.push_back(TestServicePolicy{
        StateDir() / policy.at("directory").get<std::string>(), policy.at("projectSlug"),
        policy.at("signingPolicySlug"), policy.at("keyId"), policy.at("keyType"),
        policy.at("keySizeInBits"), policy.at("keySpec"), policy.at("certificateId"),
        policy.at("signingPolicyId")});
  }
}

TestService::~TestService() {
  // Read before Stop clears pid_. A service that ended during startup, or was already stopped,
  // therefore adds no second failure.
  bool running = pid_ > 0;
  int exitCode = Stop();
  // A crash or a sanitizer report in the service fails the test that ran it.
  if (running && exitCode != 0) {
    ADD_FAILURE() << "tarnwick-test-service ended with " << exitCode << ":\n" << Log();
  }
}

int TestService::Stop(std::chrono::milliseconds timeout) {
  if (pid_ > 0) {
    // Sends SIGTERM first, then polls every 2 ms until the deadline. Only a process still running
    // at that point is killed with SIGKILL and waited for without limit.
    kill(pid_, SIGTERM);
    auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    pid_t done = 0;
    while ((done = waitpid(pid_, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (done == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    pid_ = -1;
  }
  // Later calls skip both steps and only return the stored exit code, or -1 when the service never
  // ran to an end.
  if (stdinPipe_ >= 0) {
    ::close(stdinPipe_);
    stdinPipe_ = -1;
  }
  return exitCode_.value_or(-1);
}

// Each of these accessors reads a value from service.json, and a missing key throws from at.
std::string TestService::BaseUrl() const { return info_.at("baseUrl"); }
std::string TestService::ApiUrl() const { return info_.at("apiUrl"); }
std::string TestService::SignServiceUrl() const { return info_.at("signServiceUrl"); }
fs::path TestService::CaFile() const { return StateDir() / "ca.pem"; }
fs::path TestService::ClientCertificateFile() const { return StateDir() / "client.pem"; }
fs::path TestService::ClientCertFile() const { return StateDir() / "client-cert.pem"; }
fs::path TestService::ClientKeyFile() const { return StateDir() / "client-key.pem"; }
std::string TestService::ClientCertificateThumbprint() const {
  return info_.at("clientCertificateThumbprint");
}
std::string TestService::OrganizationId() const { return info_.at("organizationId"); }
std::string TestService::ApiToken() const { return info_.at("apiToken"); }
std::string TestService::BasicUsername() const {
  return info_.at("basicAuthentication").at("username");
}
std::string TestService::BasicPassword() const {
  return info_.at("basicAuthentication").at("password");
}

const TestServicePolicy& TestService::Policy(std::string_view signingPolicySlug) const {
  for (const TestServicePolicy& policy : policies_) {
    if (policy.signingPolicySlug == signingPolicySlug) return policy;
  }
  // An unknown slug throws rather than returning a reference to nothing.
  throw std::runtime_error("no test service policy " + std::string(signingPolicySlug));
}

std::string TestService::Log() const {
  try {
    return ReadFile(StateDir() / "service.log");
  } catch (const std::exception&) {
    // An unreadable log gives an empty string, so error messages built from it cannot throw again.
    return "";
  }
}

std::string TestService::AdminRequest(const std::string& method, const std::string& path,
                                      const std::string& body) const {
  // httplib's client takes scheme, host and port without a path.
  std::string origin = BaseUrl().substr(0, BaseUrl().size() - 1);  // without the final "/"
  // When the service demands client certificates, the client presents the certificate and key
  // files from the state directory.
  bool clientCertificate = info_.at("requireClientCertificate").get<bool>();
  httplib::Client client = clientCertificate ? httplib::Client(origin, ClientCertFile().string(),
                                                               ClientKeyFile().string())
                                             : httplib::Client(origin);
  client.set_ca_cert_path(CaFile().string());
  // The server is verified against the CA file the service wrote.
  client.enable_server_certificate_verification(true);
  client.set_tcp_nodelay(true);
  client.set_connection_timeout(std::chrono::seconds(10));
  client.set_read_timeout(std::chrono::seconds(30));
  // Any method other than GET is sent as a POST with a JSON body.
  httplib::Result result = method == "GET" ? client.Get(path.c_str())
                                           : client.Post(path.c_str(), body, "application/json");
  if (!result) {
    throw std::runtime_error(method + " " + path +
                             " failed: " + httplib::to_string(result.error()));
  }
  // Redirects and errors both throw, carrying the status and the body.
  if (result->status >= 300) {
    throw std::runtime_error(method + " " + path + " answered " + std::to_string(result->status) +
                             ": " + result->body);
  }
  return result->body;
}

std::vector<RecordedRequest> TestService::Requests() const {
  std::vector<RecordedRequest> requests;
  // Each call fetches the service's full record afresh.
  for (const Json& item : Json::parse(AdminRequest("GET", "/__admin/requests", ""))) {
    requests.push_back(ReadRequest(item));
  }
  return requests;
}

std::vector<RecordedRequest> TestService::Requests(std::string_view operation) const {
  std::vector<RecordedRequest> requests;
  for (RecordedRequest& request : Requests()) {
    // The operation must match exactly. Matching records are moved out of the temporary list.
    if (request.operation == operation) requests.push_back(std::move(request));
  }
  return requests;
}

void TestService::SetFaults(const Json& faults) {
  // faults is sent as compact JSON, and an error reply throws.
  AdminRequest("POST", "/__admin/faults", faults.dump());
}

// A POST with an empty body to the reset endpoint.
void TestService::Reset() { AdminRequest("POST", "/__admin/reset", ""); }

}  // namespace Tarnwick::Testing
