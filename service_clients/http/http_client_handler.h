#pragma once
// The primary handler: sends requests over libcurl, keeping the connections
// of finished requests open for the next ones.
#include <cstddef>
#include <memory>

#include "base_library/clients/http_client_handler_settings.h"
#include "service_clients/http/http_message_handler.h"
#include "service_clients/http/system_trust_store.h"

namespace Tarnwick::Commons::Http {

// Transport rules that hold whatever the settings say:
// - TLS peer and host verification are always on, for the server and for an
//   HTTPS proxy. Trusted is the system's CA store (libcurl's CA bundle file
//   and CA directory); as in OpenSSL, SSL_CERT_FILE takes the place of the
//   bundle file and SSL_CERT_DIR that of the directory when set (read at
//   each send), the other one staying in use. With neither set, a hashed
//   directory is looked in first (peer_trust.h).
// - Redirects are never followed: a 3xx reply is returned as it is.
// - No cookie engine; HTTP/1.1; only the http and https schemes.
// - The whole body is read before Send returns, up to
//   `MaxResponseContentBytes`. A failure once the final response headers
//   have arrived is no failure to send: the response is returned with its
//   `ContentReadFailure` set (and `ContentReadDeadline` when the deadline
//   stopped the body).
// - The only time limit is the request's `Deadline`; without one a send may
//   wait as long as the peer keeps the connection open. It holds while the
//   headers arrive as well as the body.
// - Header lines are taken in linear time, however many a reply carries
//   (libcurl bounds their total size).
// - Connections are kept for reuse as long as the handler lives: a GET or
//   HEAD after a finished send goes out on the same live connection when
//   the peer (and proxy and TLS settings) are the same; every other method
//   opens a connection of its own (which later sends may reuse), so that no
//   such request is ever sent twice by the transport. A connection with
//   bytes beyond the end of a reply is never reused. A send that failed
//   takes its connection with it, and the handler's other idle connections
//   too, so the next attempt starts on a fresh one.
// - With a client certificate, TLS sessions are not resumed.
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
  class ConnectionCache;
  std::unique_ptr<ConnectionCache> connections_;
};

}  // namespace Tarnwick::Commons::Http
