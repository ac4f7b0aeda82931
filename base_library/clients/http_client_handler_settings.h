#pragma once
// What an HTTP client handler is configured with: proxy, TLS client
// certificates, decompression and cookies. The libcurl handler in
// service_clients/http derives from it, so the configuration code of this
// layer can set up a handler without depending on the transport.
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include "base_library/core/uri.h"
#include "base_library/core/x509_certificate.h"

namespace Tarnwick::Commons::Http {

class HttpClientHandlerSettings {
 public:
  HttpClientHandlerSettings() = default;
  HttpClientHandlerSettings(const HttpClientHandlerSettings&) = delete;
  HttpClientHandlerSettings& operator=(const HttpClientHandlerSettings&) = delete;

  // Cookies are never stored or sent. Only false is supported: a handler
  // with true refuses to send.
  bool UseCookies = false;
  // Announce gzip, deflate and br in Accept-Encoding and hand out the
  // decoded body (without Content-Encoding and Content-Length).
  bool AutomaticDecompression = false;
  // With UseProxy and a Proxy: every request goes through that proxy, no
  // address bypasses it (local ones included) and no credentials are sent.
  // With UseProxy and no Proxy: the system's proxy configuration (the
  // http_proxy, https_proxy and no_proxy environment variables).
  // Without UseProxy: no proxy at all.
  bool UseProxy = true;
  std::optional<Core::Uri> Proxy;
  // Offered when a server asks for a client certificate: the first one that
  // holds a private key. Shared, not copied: the certificate objects stay
  // owned by whoever supplied them.
  std::vector<std::shared_ptr<const Core::X509Certificate>> ClientCertificates;

  // True once the handler has started its first request; configuration code
  // refuses to change the settings from then on.
  bool HasStartedSending() const { return started_.load(std::memory_order_acquire); }

 protected:
  void MarkStartedSending() { started_.store(true, std::memory_order_release); }

 private:
  std::atomic<bool> started_{false};
};

}  // namespace Tarnwick::Commons::Http
