/*
 * Wires the frontend client into a service container in two steps. First it registers the REST API
 * clients, whose URL, token, User-Agent and resilience settings come from the Korvane options.
 * Then it registers a singleton factory that builds `KorvaneFrontendClient` from three of those
 * API clients. Both steps read one shared copy of the options.
 */
#include "service_clients/frontend/service_collection_extensions.h"

#include <memory>

#include "base_library/clients/korvane_options_extensions.h"
#include "base_library/core/logging.h"
#include "service_clients/api_client/tarnwick_api_client_options.h"
#include "service_clients/api_client/tarnwick_api_client_service_collection_extensions.h"
#include "service_clients/frontend/korvane_frontend_client.h"

namespace Tarnwick::Korvanes::BaseLibrary::Clients::Frontend {

namespace Api = Application::Clients::ApiClient;

void ServiceCollectionExtensions::AddKorvaneFrontendClient(
    Core::ServiceCollection& serviceCollection, const UserAgentInformation& userAgentInformation,
    const Configuration::KorvaneOptions& options) {
  // Both lambdas below run later, when a handler is built or the client is resolved, so they
  // capture this shared copy and not the `options` reference.
  auto sharedOptions = std::make_shared<const Configuration::KorvaneOptions>(options);

  auto apiClientOptions = std::make_shared<Api::TarnwickApiClientOptions>();
  apiClientOptions->BaseUrl = options.ApiUrl.AbsoluteUri();
  apiClientOptions->ApiToken = options.ApiToken;
  apiClientOptions->UserAgent = userAgentInformation.CalculateUserAgentHeaderValue();
  apiClientOptions->ResilienceOptions =
      KorvaneOptionsExtensions::CalculateResilienceOptionsFromKorvaneOptions(options);

  // The handler lambda runs each time a primary handler is created, so it reads the captured copy
  // for the proxy and certificate settings.
  Api::AddTarnwickApiClient(serviceCollection, std::move(apiClientOptions), nullptr,
                            [sharedOptions](Commons::Http::HttpClientHandler& handler) {
                              KorvaneOptionsExtensions::ConfigureHttpClientHandler(*sharedOptions,
                                                                                   handler);
                            });

  serviceCollection.AddSingleton<IKorvaneFrontendClient>(
      [sharedOptions](Core::ServiceProvider& provider) -> std::shared_ptr<IKorvaneFrontendClient> {
        auto loggerFactory = provider.GetService<Core::ILoggerFactory>();
        // `GetService` may come back empty, so the client still gets a usable logger and never
        // needs to check for one.
        std::shared_ptr<Core::ILogger> logger =
            loggerFactory ? loggerFactory->CreateLogger(KorvaneFrontendClient::kLoggerCategory)
                          : Core::NullLogger::Instance();
        // This depends on the API-client registration above. `GetRequiredService` fails at
        // resolution for any of the three clients that is missing.
        return std::make_shared<KorvaneFrontendClient>(
            provider.GetRequiredService<Api::ISigningRequestsTarnwickApiClient>(),
            provider.GetRequiredService<Api::ICertificatesTarnwickApiClient>(),
            provider.GetRequiredService<Api::ICryptokiTarnwickApiClient>(), sharedOptions,
            std::move(logger));
      });
}

}  // namespace Tarnwick::Korvanes::BaseLibrary::Clients::Frontend
