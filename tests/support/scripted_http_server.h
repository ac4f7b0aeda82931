#pragma once
// A loopback HTTP/1.1 server, plain or over TLS, that reads each request
// itself and answers with exactly the bytes a script gives, written when the
// script says: for what an HTTP library would not do (bytes after a reply,
// a reply in pieces with pauses, floods and trickles of header lines, a
// request read and left unanswered).
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base_library/core/openssl_handles.h"

namespace Tarnwick::Testing {

struct ScriptedRequest {
  int connection = 0;  // numbered from 1 in the order the server accepted them
  int sequence = 0;    // numbered from 1 on its connection
  std::string method;
  std::string target;
  std::string head;  // the request line and header lines as received
  std::string body;  // as many bytes as its Content-Length announced
};

struct ScriptedReply {
  struct Write {
    std::chrono::milliseconds pause{0};  // waited before the bytes go out
    std::string bytes;                   // one write (one TLS record up to 16 KiB)
  };
  // Written in order. A write that fails (the client went away) ends the
  // connection.
  std::vector<Write> writes;
  // After the writes: end the connection instead of reading its next request.
  bool close = false;
};

class ScriptedHttpServer {
 public:
  using Script = std::function<ScriptedReply(const ScriptedRequest&)>;

  // Plain HTTP. The script runs on the connection's own thread.
  explicit ScriptedHttpServer(Script script);
  // TLS with a server certificate and its key, both PEM.
  ScriptedHttpServer(Script script, const std::string& certificatePem, const std::string& keyPem);
  // Ends every connection, cutting pauses short.
  ~ScriptedHttpServer();
  ScriptedHttpServer(const ScriptedHttpServer&) = delete;
  ScriptedHttpServer& operator=(const ScriptedHttpServer&) = delete;

  // "http://127.0.0.1:<port>/" or "https://127.0.0.1:<port>/".
  std::string BaseUrl() const;
  // Every request read so far, in the order read.
  std::vector<ScriptedRequest> Requests() const;
  // Waits until `count` replies have been written out completely (or
  // `timeout` passed); returns whether they were.
  bool WaitForReplies(size_t count, std::chrono::milliseconds timeout) const;

  // A reply with the status line, the header lines (each without its CR LF)
  // and the body, in one write; Content-Length is the caller's to give.
  static std::string Reply(const std::string& statusLine, const std::vector<std::string>& headers,
                           const std::string& body);

 private:
  class Connection;
  void Start();
  void AcceptLoop();
  void Serve(int fd, int number);
  // Sleeps unless the server stops first; false when it stops.
  bool Pause(std::chrono::milliseconds duration);

  Script script_;
  Core::SslCtxPtr tls_;  // null for plain HTTP
  int listener_ = -1;
  int port_ = 0;
  std::thread acceptor_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool stopping_ = false;
  std::vector<int> openSockets_;
  std::vector<std::thread> connections_;
  std::vector<ScriptedRequest> requests_;
  size_t repliesWritten_ = 0;
};

}  // namespace Tarnwick::Testing
