#pragma once
// The primary handler: sends requests over libcurl, keeping the connections
// of finished requests open for the next ones.
#include <cstddef>
#include <memory>
#include <optional>

#include "base_library/clients/http_client_handler_settings.h"
#include "service_clients/http/http_message_handler.h"
#include "service_clients/http/system_trust_store.h"

namespace Tarnwick::Commons::Http {

// What holds whatever the settings say:
// - TLS is always verified, for the server and an HTTPS proxy, against the
//   system's CA store; SSL_CERT_FILE and SSL_CERT_DIR, read at each send,
//   take the place of its bundle file and its folder (peer_trust.h).
// - A 3xx reply is returned, never followed. No cookies; HTTP/1.1 over http
//   and https only.
// - Send returns once the whole body is in. A failure after the final
//   headers is no failure to send: the response comes back with
//   `ContentReadFailure` set (and `ContentReadDeadline` when the deadline
//   stopped the body).
// - The request's `Deadline` is the only time limit, headers included;
//   without one a send waits as long as the peer keeps the connection open.
// - Only a GET or HEAD may reach the server twice from one send (libcurl
//   resends one on a new connection when a reused connection dies before
//   the reply); every other method goes out once. After a failed send the
//   next one starts on a fresh connection.
// - A reply that carries both Transfer-Encoding and Content-Length is read by
//   its chunks, and its connection is closed, never kept for the next send.
// The settings must not change while sends are in progress.
class HttpClientHandler : public HttpMessageHandler, public HttpClientHandlerSettings {
 public:
  static constexpr size_t kDefaultMaxResponseContentBytes = size_t{16} * 1024 * 1024;
  // The most bytes of a reply body accepted, counted as received and again
  // as decoded (so a small compressed body cannot unfold without bound).
  // Checked as the data arrives, and as soon as the headers are in against a
  // Content-Length that delimits the body (one without Transfer-Encoding):
  // past it the transfer stops and the response carries a body-reading
  // failure naming the limit.
  size_t MaxResponseContentBytes = kDefaultMaxResponseContentBytes;
  // The system's CA store; null for libcurl's own (`SystemTrustStore::Default`).
  // Not owned: it must outlive the handler's sends.
  const SystemTrustStore* SystemTrust = nullptr;

  HttpClientHandler();
  ~HttpClientHandler() override;

  HttpResponseMessage Send(HttpRequestMessage& request, Core::CancellationToken ct) override;

 private:
  // Sets `watchLibcurlSurplusMessages_`, so that the tests can take either
  // path on any libcurl.
  friend class HttpClientHandlerTestPeer;

  class ConnectionCache;
  std::unique_ptr<ConnectionCache> connections_;
  // Whether libcurl's messages about bytes it drops after a reply are watched
  // to close such a connection; unset: when the running libcurl is one whose
  // wording is pinned (`Internal::LibcurlWordingIsPinned`). Unwatched, no
  // connection is reused after a reply whose end could hold such bytes (one
  // not delimited by a Content-Length of at least one byte, a HEAD's included).
  std::optional<bool> watchLibcurlSurplusMessages_;
};

}  // namespace Tarnwick::Commons::Http
