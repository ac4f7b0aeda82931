// tarnwick-test-service: a local stand-in for the Tarnwick signing service
// and its sign service, for tests. See README.md beside this file.
#include <httplib.h>
#include <openssl/ssl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/test_service/faults.h"
#include "tests/test_service/files.h"
#include "tests/test_service/material.h"
#include "tests/test_service/request_log.h"
#include "tests/test_service/service_config.h"
#include "tests/test_service/signing_service.h"
#include "tests/test_service/state_directory.h"

namespace {

using namespace Tarnwick::TestService;
namespace fs = std::filesystem;

constexpr const char kUsage[] =
    "usage: tarnwick-test-service --state-dir DIR [--config FILE] [--key-cache DIR]\n"
    "                             [--port N] [--exit-on-stdin-eof] [--exit-when-ready]\n"
    "\n"
    "Serves the Tarnwick REST API (under /api/) and the sign service (sign/hash) on\n"
    "127.0.0.1 with generated keys and certificates, and writes how to reach it into\n"
    "DIR; the file \"port\" appears last. Stops cleanly on SIGTERM or SIGINT.\n"
    "  --config FILE        JSON configuration (policies, credentials, TLS, faults)\n"
    "  --key-cache DIR      keep generated signing keys here and reuse them\n"
    "  --port N             listen on port N instead of an ephemeral port\n"
    "  --exit-on-stdin-eof  also stop when standard input reaches its end\n"
    "  --exit-when-ready    stop right after writing the state directory\n";

struct CommandLine {
  fs::path stateDir;
  std::optional<fs::path> config;
  std::optional<fs::path> keyCache;
  int port = 0;
  bool exitOnStdinEof = false;
  bool exitWhenReady = false;
};

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

CommandLine ParseCommandLine(int argc, char** argv) {
  CommandLine line;
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw UsageError(argument + " needs a value");
      return argv[++i];
    };
    if (argument == "--state-dir") {
      line.stateDir = value();
    } else if (argument == "--config") {
      line.config = value();
    } else if (argument == "--key-cache") {
      line.keyCache = value();
    } else if (argument == "--port") {
      std::string text = value();
      try {
        line.port = std::stoi(text);
      } catch (const std::exception&) {
        throw UsageError("--port needs a number, not " + text);
      }
      if (line.port < 1 || line.port > 65535) throw UsageError("--port is out of range");
    } else if (argument == "--exit-on-stdin-eof") {
      line.exitOnStdinEof = true;
    } else if (argument == "--exit-when-ready") {
      line.exitWhenReady = true;
    } else if (argument == "--help" || argument == "-h") {
      std::cout << kUsage;
      std::exit(0);
    } else {
      throw UsageError("unknown argument " + argument);
    }
  }
  if (line.stateDir.empty()) throw UsageError("--state-dir is required");
  return line;
}

// cpp-httplib hands each accepted connection to its task queue as one task
// that serves every request of the connection; numbering the tasks numbers
// the connections for the request log.
class ConnectionNumberingQueue : public httplib::TaskQueue {
 public:
  explicit ConnectionNumberingQueue(size_t threads) : pool_(threads) {}
  void enqueue(std::function<void()> task) override {
    const long number = ++accepted_;
    pool_.enqueue([number, task = std::move(task)] {
      SetCurrentConnectionNumber(number);
      task();
      SetCurrentConnectionNumber(0);
    });
  }
  void shutdown() override { pool_.shutdown(); }

 private:
  httplib::ThreadPool pool_;
  std::atomic<long> accepted_{0};
};

std::unique_ptr<httplib::Server> CreateServer(const ServiceConfig& config, const TlsMaterial& tls) {
  if (!config.tls) return std::make_unique<httplib::Server>();
  auto server = std::make_unique<httplib::SSLServer>([&](SSL_CTX& ctx) {
    if (SSL_CTX_set_min_proto_version(&ctx, TLS1_2_VERSION) != 1 ||
        SSL_CTX_use_certificate(&ctx, tls.server.get()) != 1 ||
        SSL_CTX_use_PrivateKey(&ctx, tls.serverKey.get()) != 1 ||
        SSL_CTX_check_private_key(&ctx) != 1) {
      return false;
    }
    // Clients may resume their sessions, also when they authenticate with a
    // certificate (a resumed session keeps the certificate it was made with).
    // Without a session ID context OpenSSL refuses such a resumption.
    static constexpr char kSessionIdContext[] = "tarnwick-test-service";
    if (SSL_CTX_set_session_id_context(&ctx,
                                       reinterpret_cast<const unsigned char*>(kSessionIdContext),
                                       sizeof kSessionIdContext - 1) != 1) {
      return false;
    }
    if (config.requireClientCertificate) {
      X509StorePtr store(X509_STORE_new());
      if (!store || X509_STORE_add_cert(store.get(), tls.clientCa.get()) != 1 ||
          SSL_CTX_add_client_CA(&ctx, tls.clientCa.get()) != 1) {
        return false;
      }
      SSL_CTX_set_cert_store(&ctx, store.release());  // the context owns the store now
      SSL_CTX_set_verify(&ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
    }
    return true;
  });
  if (!server->is_valid()) throw OpenSslError("setting up the TLS server context");
  return server;
}

int Run(const CommandLine& line, const sigset_t& stopSignals,
        std::chrono::steady_clock::time_point started) {
  PrepareStateDirectory(line.stateDir);
  nlohmann::json document = nlohmann::json::object();
  fs::path baseDirectory = fs::current_path();
  if (line.config) {
    document = nlohmann::json::parse(ReadFile(*line.config));
    baseDirectory = fs::absolute(*line.config).parent_path();
  }
  ServiceConfig config = ParseServiceConfig(document, baseDirectory);
  FaultSet faults = ParseFaults(config.faults);

  TlsMaterial tls = BuildTlsMaterial();
  std::vector<SigningPolicy> policies;
  for (size_t i = 0; i < config.policies.size(); ++i) {
    policies.push_back(BuildSigningPolicy(config.policies[i], i, line.keyCache));
  }
  ServiceConfig effective = config;
  for (size_t i = 0; i < policies.size(); ++i) effective.policies[i] = policies[i].config;

  std::unique_ptr<httplib::Server> server = CreateServer(config, tls);
  // Delayed replies hold a worker each; the pool is large enough for the
  // parallel requests a test makes. cpp-httplib takes ownership of the queue.
  server->new_task_queue = [] { return new ConnectionNumberingQueue(16); };
  // Idle keep-alive connections stay open longer than the plugin's first
  // back-off wait (about a second), so that a retry can reuse its connection
  // as it would with a real service; this also bounds how long an idle
  // connection can hold up the shutdown.
  server->set_keep_alive_timeout(5);
  // Replies go out in several writes; without this, delayed ACKs stall each by ~40 ms.
  server->set_tcp_nodelay(true);
  SigningService service(effective, std::move(policies), std::move(faults), started);
  service.Register(*server);

  int port = line.port;
  if (port == 0) {
    port = server->bind_to_any_port("127.0.0.1");
  } else if (!server->bind_to_port("127.0.0.1", port)) {
    port = -1;
  }
  if (port <= 0)
    throw std::runtime_error("cannot bind to 127.0.0.1: " + std::string(std::strerror(errno)));
  std::string baseUrl =
      std::string(config.tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port) + "/";
  service.SetBaseUrl(baseUrl);
  WriteStateFiles(line.stateDir, effective, service.Policies(), tls, baseUrl, port);
  WritePortFile(line.stateDir, port);
  std::fprintf(stderr, "tarnwick-test-service: listening at %s (%.1f ms after start)\n",
               baseUrl.c_str(),
               std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
                   .count());
  if (line.exitWhenReady) return 0;

  std::atomic<bool> listeningDone{false};
  // Stop signals are blocked in every thread and taken here. server->stop()
  // has no effect before listening has begun, so it is repeated until the
  // listen loop has returned.
  std::thread signalWaiter([&] {
    int signal = 0;
    sigwait(&stopSignals, &signal);
    service.Stop();
    while (!listeningDone) {
      server->stop();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  if (line.exitOnStdinEof) {
    // The parent holds the other end of standard input; when it goes away,
    // so does the service, even if it never sent SIGTERM.
    std::thread([] {
      char buffer[256];
      for (;;) {
        ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n == 0 || (n < 0 && errno != EINTR)) break;
      }
      kill(getpid(), SIGTERM);
    }).detach();
  }

  bool listened = server->listen_after_bind();
  listeningDone = true;
  pthread_kill(signalWaiter.native_handle(), SIGTERM);  // wakes it when no signal came
  signalWaiter.join();
  WriteFileAtomically(line.stateDir / "requests.json", service.RequestsJson() + "\n");
  if (!listened) throw std::runtime_error("the server stopped listening unexpectedly");
  std::fprintf(stderr, "tarnwick-test-service: stopped\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  auto started = std::chrono::steady_clock::now();
  signal(SIGPIPE, SIG_IGN);  // a client that goes away must not end the service
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);  // before any thread starts
  try {
    return Run(ParseCommandLine(argc, argv), stopSignals, started);
  } catch (const UsageError& e) {
    std::fprintf(stderr, "tarnwick-test-service: %s\n\n%s", e.what(), kUsage);
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tarnwick-test-service: %s\n", e.what());
    return 1;
  }
}
