#pragma once
// A cpp-httplib server on 127.0.0.1 with a port the kernel picks, served by a
// background thread for the lifetime of the object.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base_library/core/unique_fd.h"

namespace Tarnwick::Testing {

class LoopbackServer {
 public:
  // Plain HTTP.
  LoopbackServer();
  // HTTPS with the PEM files given; with `clientCaFile`, every client must
  // present a certificate issued by that CA.
  LoopbackServer(const std::string& certificateFile, const std::string& privateKeyFile,
                 const std::string& clientCaFile = {});
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // Register routes before Start.
  httplib::Server& Routes() { return *server_; }
  // Binds and starts serving; connections are accepted from then on.
  void Start();
  int Port() const { return port_; }
  // "http://127.0.0.1:<port>/" or "https://127.0.0.1:<port>/".
  std::string BaseUrl() const;

  // For stalling handlers: sleeps for `duration` but returns early when the
  // server shuts down, so that tests do not wait for stalls at teardown.
  void SleepUnlessStopping(std::chrono::milliseconds duration);

 private:
  std::unique_ptr<httplib::Server> server_;
  std::string scheme_;
  int port_ = -1;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable stoppingChanged_;
  bool stopping_ = false;
};

// A loopback port on which nothing listens (bound once, then closed), for
// connection failures.
int UnusedLoopbackPort();

// A TCP connection to 127.0.0.1:`port`; an invalid descriptor when none could
// be made.
Core::UniqueFd ConnectToLoopback(int port);

}  // namespace Tarnwick::Testing
