#pragma once
// Registration of the REST client classes in a service container.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base_library/core/service_collection.h"
#include "service_clients/api_client/tarnwick_api_client_options.h"
#include "service_clients/http/http_client.h"
#include "service_clients/http/http_client_handler.h"
#include "service_clients/resilience/tarnwick_resilience_telemetry_options_provider.h"

namespace Tarnwick::Application::Clients::ApiClient {

struct TarnwickApiClientServiceCollectionExtensions {
  // Registers all eighteen client classes, each with a named HTTP client
  // (named after the class's full type name, with "_" and the key appended
  // when a service key is given) and the class and its interface as
  // transient services (keyed when a key is given) made by the same factory.
  //
  // Each named client gets, whenever the factory creates it: the base
  // address `options->BaseUrl` with a trailing "/"; the default header
  // "Authorization: Bearer <ApiToken>" when a token is set; the default
  // "User-Agent"; then `configureHttpClient`. Its primary handler has
  // cookies off and automatic decompression on and is then handed to
  // `configurePrimaryHandler`. Its resilience pipeline
  // "TarnwickApiClientResiliencePipeline" uses `options->ResilienceOptions`
  // and a `TarnwickApiClientResilienceHttpRequestCategorizer`, and logs
  // under the class's full type name.
  //
  // `options` must not be null ("[NullGuard] options is null."); the clients
  // keep it and read it when they are created. A base URL that is no
  // absolute URI fails when a client is created, with `UriFormatException`;
  // a resilience setting the pipeline refuses fails at registration or on
  // first use as the pipeline's registration says.
  static void AddTarnwickApiClient(
      Core::ServiceCollection& services, std::shared_ptr<const TarnwickApiClientOptions> options,
      std::function<void(Commons::Http::HttpClient&)> configureHttpClient = nullptr,
      std::function<void(Commons::Http::HttpClientHandler&)> configurePrimaryHandler = nullptr,
      std::shared_ptr<Commons::Http::Resilience::ITarnwickResilienceTelemetryOptionsProvider>
          telemetryOptionsProvider = nullptr,
      const std::optional<std::string>& serviceKey = std::nullopt);
};

// Same as `TarnwickApiClientServiceCollectionExtensions::AddTarnwickApiClient`.
inline void AddTarnwickApiClient(
    Core::ServiceCollection& services, std::shared_ptr<const TarnwickApiClientOptions> options,
    std::function<void(Commons::Http::HttpClient&)> configureHttpClient = nullptr,
    std::function<void(Commons::Http::HttpClientHandler&)> configurePrimaryHandler = nullptr,
    std::shared_ptr<Commons::Http::Resilience::ITarnwickResilienceTelemetryOptionsProvider>
        telemetryOptionsProvider = nullptr,
    const std::optional<std::string>& serviceKey = std::nullopt) {
  TarnwickApiClientServiceCollectionExtensions::AddTarnwickApiClient(
      services, std::move(options), std::move(configureHttpClient),
      std::move(configurePrimaryHandler), std::move(telemetryOptionsProvider), serviceKey);
}

}  // namespace Tarnwick::Application::Clients::ApiClient
