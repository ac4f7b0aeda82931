/*
 * Runs a loopback HTTP server whose acceptor thread hands each connection to a thread of its own.
 * That thread frames requests by the blank line and Content-Length, records them, asks the script
 * for a reply and writes its pieces, pausing where the reply says. All shared state (the stopping
 * flag, open sockets, threads, recorded requests and the reply count) sits behind one mutex. One
 * condition variable wakes both pauses and WaitForReplies. The destructor shuts the sockets down
 * so that blocked reads, accepts and pauses return, then joins every thread.
 */
#include "tests/support/scripted_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace Tarnwick::Testing {
namespace {

// The BIO reads `text` without copying it, so the string must outlive the returned handle.
Core::BioPtr MemoryBio(const std::string& text) {
  Core::BioPtr bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
  if (!bio) throw std::runtime_error("BIO_new_mem_buf failed");
  return bio;
}

// The Content-Length of a request head, or 0.
size_t ContentLengthOf(const std::string& head) {
  std::string lower = head;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // Searching with the leading CR LF skips the request line and matches only at the start of a
  // header line. The head keeps its last CR LF, so every header line follows one. The 17 is the
  // length of the searched text, so for "Content-Length: 12\r\n", stoul parses " 12", skipping the
  // space and stopping at the CR. A value without digits throws from stoul.
  size_t at = lower.find("\r\ncontent-length:");
  if (at == std::string::npos) return 0;
  return std::stoul(head.substr(at + 17));
}

}  // namespace

// One accepted connection, plain or TLS; owns the TLS object, not the socket.
class ScriptedHttpServer::Connection {
 public:
  Connection(int fd, SSL_CTX* ctx) : fd_(fd) {
    // Without a TLS context the connection stays plain, and every method goes straight to the
    // socket.
    if (ctx == nullptr) return;
    ssl_.reset(SSL_new(ctx));
    if (!ssl_ || SSL_set_fd(ssl_.get(), fd) != 1) throw std::runtime_error("SSL_new failed");
  }
  // False when the TLS handshake fails.
  bool Handshake() {
    if (!ssl_) return true;
    bool ok = SSL_accept(ssl_.get()) == 1;
    // Clears this thread's OpenSSL error queue so that a failed TLS call leaves nothing behind for
    // later calls on the same thread. Read and Write do the same.
    ERR_clear_error();
    return ok;
  }
  // Some bytes appended to `buffer`; false at the end of the connection.
  bool Read(std::string& buffer) {
    char chunk[16384];
    ssize_t n = 0;
    if (ssl_) {
      n = SSL_read(ssl_.get(), chunk, sizeof chunk);
      ERR_clear_error();
    } else {
      n = ::recv(fd_, chunk, sizeof chunk, 0);
    }
    // Zero means the peer closed and a negative value means an error. Both end the connection, and
    // nothing is appended.
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<size_t>(n));
    return true;
  }
  bool Write(const std::string& bytes) {
    if (bytes.empty()) return true;
    if (ssl_) {
      // Counts as success only when the whole string went out in this one call.
      bool ok = SSL_write(ssl_.get(), bytes.data(), static_cast<int>(bytes.size())) ==
                static_cast<int>(bytes.size());
      ERR_clear_error();
      return ok;
    }
    size_t done = 0;
    while (done < bytes.size()) {
      // send may take only part of the bytes, so the loop resumes after what went out.
      // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE.
      ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }

 private:
  int fd_;
  Core::SslPtr ssl_;
};

ScriptedHttpServer::ScriptedHttpServer(Script script) : script_(std::move(script)) { Start(); }

ScriptedHttpServer::ScriptedHttpServer(Script script, const std::string& certificatePem,
                                       const std::string& keyPem)
    : script_(std::move(script)), tls_(SSL_CTX_new(TLS_server_method())) {
  if (!tls_) throw std::runtime_error("SSL_CTX_new failed");
  Core::BioPtr certificateBio = MemoryBio(certificatePem);
  Core::X509Ptr certificate(PEM_read_bio_X509(certificateBio.get(), nullptr, nullptr, nullptr));
  Core::BioPtr keyBio = MemoryBio(keyPem);
  Core::EvpPkeyPtr key(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr));
  // A PEM that fails to parse shows up as a null handle and is reported by the same exception as a
  // certificate or key the context rejects.
  if (!certificate || !key || SSL_CTX_use_certificate(tls_.get(), certificate.get()) != 1 ||
      SSL_CTX_use_PrivateKey(tls_.get(), key.get()) != 1) {
    throw std::runtime_error("the TLS server could not be set up");
  }
  // Start runs only once the context is complete, because connections are handed tls_ as soon as
  // the acceptor thread exists.
  Start();
}

void ScriptedHttpServer::Start() {
  listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
  // The zeroed address leaves port 0, so the kernel picks a free port, and getsockname reads it
  // back into the same struct.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener_ < 0 ||
      ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 16) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (listener_ >= 0) ::close(listener_);
    throw std::runtime_error("cannot listen on loopback");
  }
  port_ = ntohs(address.sin_port);
  // The acceptor thread captures this, so Start is the last step of each constructor.
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

ScriptedHttpServer::~ScriptedHttpServer() {
  std::vector<std::thread> connections;
  {
    std::lock_guard lock(mutex_);
    // Done under the lock so that no connection thread can close and remove its descriptor in
    // between. Shutting a socket down makes its blocked reads and writes fail, which ends each
    // Serve loop.
    stopping_ = true;
    for (int fd : openSockets_) ::shutdown(fd, SHUT_RDWR);
  }
  // Wakes every Pause, so pauses are cut short.
  changed_.notify_all();
  ::shutdown(listener_, SHUT_RDWR);
  // accept fails once the listener is shut down, which ends AcceptLoop. Joining it before taking
  // connections_ means no thread can be added after the swap.
  acceptor_.join();
  ::close(listener_);
  {
    std::lock_guard lock(mutex_);
    // Swapped out so the joins run without the lock, which the finishing Serve threads still need.
    connections.swap(connections_);
  }
  for (auto& connection : connections) connection.join();
}

std::string ScriptedHttpServer::BaseUrl() const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + "/";
}

std::vector<ScriptedRequest> ScriptedHttpServer::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

bool ScriptedHttpServer::WaitForReplies(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // repliesWritten_ counts only replies whose every write succeeded. Each notify from Serve makes
  // the predicate be checked again.
  return changed_.wait_for(lock, timeout, [&] { return repliesWritten_ >= count; });
}

std::string ScriptedHttpServer::Reply(const std::string& statusLine,
                                      const std::vector<std::string>& headers,
                                      const std::string& body) {
  std::string reply = statusLine + "\r\n";
  for (const std::string& header : headers) reply += header + "\r\n";
  return reply + "\r\n" + body;
}

void ScriptedHttpServer::AcceptLoop() {
  // Connection numbers count accepts from 1.
  for (int number = 1;; ++number) {
    int fd = ::accept(listener_, nullptr, nullptr);
    // accept fails once the destructor shuts the listener down, ending the loop.
    if (fd < 0) return;
    std::lock_guard lock(mutex_);
    // A socket accepted while the server is stopping is closed at once rather than served.
    if (stopping_) {
      ::close(fd);
      return;
    }
    openSockets_.push_back(fd);
    // The thread is created while the lock is held. Serve needs the lock only later, so if the new
    // thread gets there first it simply waits.
    connections_.emplace_back([this, fd, number] { Serve(fd, number); });
  }
}

bool ScriptedHttpServer::Pause(std::chrono::milliseconds duration) {
  std::unique_lock lock(mutex_);
  // wait_for with a predicate returns the predicate's value, which is true only when stopping_ was
  // set. So this returns true when the whole duration passed.
  return !changed_.wait_for(lock, duration, [this] { return stopping_; });
}

void ScriptedHttpServer::Serve(int fd, int number) {
  // A write to a connection the client has closed raises SIGPIPE in the
  // writing thread; blocked here, it stays pending and dies with the thread.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
  {
    // Scoped so that the TLS object is freed before the socket is closed below.
    Connection connection(fd, tls_.get());
    std::string buffer;
    bool open = connection.Handshake();
    for (int sequence = 1; open; ++sequence) {
      size_t end;
      // Reads until the buffer holds a complete head. Bytes past it may already belong to the body
      // or to the next request, and they stay buffered.
      while (open && (end = buffer.find("\r\n\r\n")) == std::string::npos) {
        open = connection.Read(buffer);
      }
      if (!open) break;
      ScriptedRequest request;
      request.connection = number;
      request.sequence = sequence;
      // Keeps the last header's CR LF but drops the blank line. The body starts four bytes after
      // end.
      request.head = buffer.substr(0, end + 2);
      const size_t bodyLength = ContentLengthOf(request.head);
      while (open && buffer.size() < end + 4 + bodyLength) open = connection.Read(buffer);
      if (!open) break;
      request.body = buffer.substr(end + 4, bodyLength);
      // Removes exactly this request, so pipelined bytes after it become the start of the next
      // one.
      buffer.erase(0, end + 4 + bodyLength);
      const size_t methodEnd = request.head.find(' ');
      // For "GET /x HTTP/1.1", methodEnd is 3 and targetEnd is 6, giving method "GET" and target
      // "/x".
      const size_t targetEnd = request.head.find(' ', methodEnd + 1);
      request.method = request.head.substr(0, methodEnd);
      request.target = request.head.substr(methodEnd + 1, targetEnd - methodEnd - 1);
      {
        std::lock_guard lock(mutex_);
        // Recorded before the script runs, so a request whose reply never completes still appears
        // in Requests.
        requests_.push_back(request);
      }
      // Called without the lock held, so a slow script, or one that calls Requests, does not block
      // other connections.
      ScriptedReply reply = script_(request);
      for (const auto& write : reply.writes) {
        // A pause cut short by shutdown ends the connection without writing.
        if (write.pause.count() > 0 && !Pause(write.pause)) open = false;
        if (open) open = connection.Write(write.bytes);
        if (!open) break;
      }
      // Counted only when all writes succeeded. The notify below runs either way, so waiters check
      // again.
      if (open) {
        std::lock_guard lock(mutex_);
        ++repliesWritten_;
      }
      changed_.notify_all();
      if (reply.close) break;
    }
  }
  std::lock_guard lock(mutex_);
  // Removed from openSockets_ and closed under the lock, so the destructor never shuts down a
  // descriptor number the system may have reused.
  openSockets_.erase(std::find(openSockets_.begin(), openSockets_.end(), fd));
  ::close(fd);
}

}  // namespace Tarnwick::Testing
