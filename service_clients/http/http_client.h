#pragma once
// The HTTP client: a chain of message handlers ending in the libcurl
// transport, named clients created by a factory from registrations in the
// service container.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base_library/core/cancellation_token.h"
#include "base_library/core/service_collection.h"
#include "base_library/core/uri.h"
#include "base_library/core/x509_certificate.h"
#include "service_clients/http/http_message.h"

namespace Tarnwick::Commons::Http {

class HttpMessageHandler {
 public:
  virtual ~HttpMessageHandler() = default;
  // Sends the request. Transport failures are `Core::HttpRequestException`s
  // carrying curl's message.
  virtual HttpResponseMessage Send(HttpRequestMessage& request, Core::CancellationToken ct) = 0;
};

// A handler that passes requests on to an inner handler.
class DelegatingHandler : public HttpMessageHandler {
 public:
  void SetInnerHandler(std::shared_ptr<HttpMessageHandler> inner) { inner_ = std::move(inner); }
  HttpMessageHandler& InnerHandler() const { return *inner_; }
  HttpResponseMessage Send(HttpRequestMessage& request, Core::CancellationToken ct) override {
    return inner_->Send(request, ct);
  }

 private:
  std::shared_ptr<HttpMessageHandler> inner_;
};

// The primary handler: one libcurl easy handle per send. TLS peer and host
// verification are always on (system CA store, plus SSL_CERT_FILE and
// SSL_CERT_DIR when set); redirects are never followed.
class HttpClientHandler : public HttpMessageHandler {
 public:
  // Cookies are never sent or stored when false (the only value used here).
  bool UseCookies = false;
  // Announce gzip, deflate and br in Accept-Encoding and decode the reply.
  bool AutomaticDecompression = false;
  // With UseProxy and a Proxy: that proxy, no bypass list, no credentials.
  // Without: libcurl's default (http_proxy, https_proxy, no_proxy).
  bool UseProxy = false;
  std::optional<Core::Uri> Proxy;
  // Offered when a server asks for a client certificate (private key kept).
  std::vector<std::shared_ptr<const Core::X509Certificate>> ClientCertificates;

  HttpResponseMessage Send(HttpRequestMessage& request, Core::CancellationToken ct) override;
};

class HttpClient {
 public:
  explicit HttpClient(std::shared_ptr<HttpMessageHandler> handler);

  // Relative request URIs are resolved against it.
  std::optional<Core::Uri> BaseAddress;
  // Added to every request that does not carry a header of the same name.
  Core::HeaderMap DefaultRequestHeaders;

  HttpResponseMessage Send(HttpRequestMessage& request, Core::CancellationToken ct = {});

 private:
  std::shared_ptr<HttpMessageHandler> handler_;
};

class IHttpClientFactory {
 public:
  virtual ~IHttpClientFactory() = default;
  // A new client for the named registration, with its handler chain.
  virtual std::shared_ptr<HttpClient> CreateClient(const std::string& name) = 0;
};

// Registration of one named client; returned by AddHttpClient.
class HttpClientBuilder {
 public:
  HttpClientBuilder(Core::ServiceCollection& services, std::string name);
  const std::string& Name() const { return name_; }
  Core::ServiceCollection& Services() const { return services_; }

  // Runs whenever the factory creates the client.
  HttpClientBuilder& ConfigureHttpClient(std::function<void(Core::ServiceProvider&, HttpClient&)>);
  // Creates the primary handler of the chain.
  HttpClientBuilder& ConfigurePrimaryHttpMessageHandler(
      std::function<std::shared_ptr<HttpClientHandler>(Core::ServiceProvider&)>);
  // Adds a delegating handler; the first added is the outermost.
  HttpClientBuilder& AddHttpMessageHandler(
      std::function<std::shared_ptr<DelegatingHandler>(Core::ServiceProvider&)>);

 private:
  Core::ServiceCollection& services_;
  std::string name_;
};

// Registers the client factory (once) and a named client.
HttpClientBuilder AddHttpClient(Core::ServiceCollection& services, const std::string& name);

}  // namespace Tarnwick::Commons::Http
