#include "tests/support/loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace Tarnwick::Testing {

LoopbackServer::LoopbackServer() : server_(std::make_unique<httplib::Server>()), scheme_("http") {}

LoopbackServer::LoopbackServer(const std::string& certificateFile,
                               const std::string& privateKeyFile, const std::string& clientCaFile)
    : server_(std::make_unique<httplib::SSLServer>(
          certificateFile.c_str(), privateKeyFile.c_str(),
          clientCaFile.empty() ? nullptr : clientCaFile.c_str())),
      scheme_("https") {
  // A certificate or key that cannot be loaded leaves the server invalid; throwing here keeps a
  // test from running against it.
  if (!server_->is_valid()) throw std::runtime_error("the TLS server could not be set up");
}

LoopbackServer::~LoopbackServer() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set before stop(), so that a handler sleeping in SleepUnlessStopping returns at once instead
    // of serving out its full stall while the thread is joined.
    stopping_ = true;
  }
  stoppingChanged_.notify_all();
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

void LoopbackServer::Start() {
  // Port 0 is never returned on success; a value of zero or below means the bind failed.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("cannot bind a loopback port");
  // The socket listens from here on; the thread only accepts.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // httplib's stop() does nothing until the accept loop runs, so a server
  // destroyed right after Start would keep its thread (and the destructor)
  // waiting forever.
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

std::string LoopbackServer::BaseUrl() const {
  return scheme_ + "://127.0.0.1:" + std::to_string(port_) + "/";
}

void LoopbackServer::SleepUnlessStopping(std::chrono::milliseconds duration) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate is checked before waiting and after each wakeup, so a spurious wakeup does not
  // end the sleep early and a stop that came first returns at once.
  stoppingChanged_.wait_for(lock, duration, [this] { return stopping_; });
}

int UnusedLoopbackPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 asks the kernel for any free port, which getsockname then reports.
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    throw std::runtime_error("cannot bind a loopback port");
  }
  ::close(fd);
  // sin_port is in network byte order.
  return ntohs(address.sin_port);
}

Core::UniqueFd ConnectToLoopback(int port) {
  Core::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  // A failed connect resets the descriptor, so the caller sees the same invalid result as when
  // socket() itself failed.
  if (fd && ::connect(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    fd.Reset();
  }
  return fd;
}

}  // namespace Tarnwick::Testing
