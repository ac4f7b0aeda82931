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
#include "service_clients/http/http_client_handler.h"
#include "service_clients/http/http_message.h"
#include "service_clients/http/http_message_handler.h"

namespace Tarnwick::Commons::Http {

// Sends requests through its handler chain, which it shares. A client sets no
// time limit of its own: only the resilience pipeline of the chain bounds how
// long a send takes.
class HttpClient {
 public:
  explicit HttpClient(std::shared_ptr<HttpMessageHandler> handler);

  // Relative request URIs are resolved against it (RFC 3986; for a base
  // ending in "/" a relative path is appended to the base's path).
  std::optional<Core::Uri> BaseAddress;
  // Added to every request that carries no header of the same name (letter
  // case ignored): a request's own header, for example "Authorization",
  // takes the place of the default.
  Core::HeaderMap DefaultRequestHeaders;

  // Resolves the request URI (fails with `InvalidOperationException` for a
  // relative URI without base address, `UriFormatException` when the result
  // is no URI), adds the default headers to the request and sends it.
  // A response whose body could not be read completely raises that failure
  // (`HttpResponseMessage::ContentReadFailure`) instead of being returned.
  HttpResponseMessage Send(HttpRequestMessage& request, Core::CancellationToken ct = {});

 private:
  std::shared_ptr<HttpMessageHandler> handler_;
};

class IHttpClientFactory {
 public:
  virtual ~IHttpClientFactory() = default;
  // A new client for the named registration: a new primary handler and new
  // delegating handlers, the client configuration functions applied. A name
  // without registration gives a client over a default `HttpClientHandler`.
  virtual std::shared_ptr<HttpClient> CreateClient(const std::string& name) = 0;
};

// Registration of one named client; returned by AddHttpClient. Several
// builders for the same name add to the same registration.
class HttpClientBuilder {
 public:
  HttpClientBuilder(Core::ServiceCollection& services, std::string name);
  const std::string& Name() const { return name_; }
  Core::ServiceCollection& Services() const { return services_; }

  // Runs whenever the factory creates the client, in the order added.
  HttpClientBuilder& ConfigureHttpClient(std::function<void(Core::ServiceProvider&, HttpClient&)>);
  // Creates the primary handler of the chain; the last one configured wins.
  // Without one the chain ends in a default `HttpClientHandler`.
  HttpClientBuilder& ConfigurePrimaryHttpMessageHandler(
      std::function<std::shared_ptr<HttpMessageHandler>(Core::ServiceProvider&)>);
  // Adds a delegating handler; the first added is the outermost.
  HttpClientBuilder& AddHttpMessageHandler(
      std::function<std::shared_ptr<DelegatingHandler>(Core::ServiceProvider&)>);

 private:
  Core::ServiceCollection& services_;
  std::string name_;
};

// Registers the client factory (a singleton, once per collection) and a named
// client.
HttpClientBuilder AddHttpClient(Core::ServiceCollection& services, const std::string& name);

}  // namespace Tarnwick::Commons::Http
