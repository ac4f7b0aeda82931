#pragma once
// The primary handler: sends each request with its own libcurl easy handle.
#include "base_library/clients/http_client_handler_settings.h"
#include "service_clients/http/http_message_handler.h"

namespace Tarnwick::Commons::Http {

// Transport rules that hold whatever the settings say:
// - TLS peer and host verification are always on. Trusted are the system's
//   CA store and, when set, the file named by SSL_CERT_FILE and the
//   directory named by SSL_CERT_DIR (read at each send), as OpenSSL does.
// - Redirects are never followed: a 3xx reply is returned as it is.
// - No cookie engine; HTTP/1.1; only the http and https schemes.
// - The whole body is read before Send returns.
// - The only time limit is the request's `Deadline`; without one a send may
//   wait as long as the peer keeps the connection open.
// The settings must not change while sends are in progress.
class HttpClientHandler : public HttpMessageHandler, public HttpClientHandlerSettings {
 public:
  HttpResponseMessage Send(HttpRequestMessage& request, Core::CancellationToken ct) override;
};

}  // namespace Tarnwick::Commons::Http
