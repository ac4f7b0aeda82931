/*
 * Registers the sign-service client: one named HTTP client with a user-agent header, a primary
 * handler built from the options and a resilience pipeline, plus a transient factory that wraps a
 * newly created client of that name. The lambdas capture copies of the user-agent information and
 * the options, so later changes to the caller's objects do not reach them.
 */
#include "service_clients/backend/service_collection_extensions.h"

#include <memory>
#include <string>
#include <string_view>

#include "base_library/clients/korvane_options_extensions.h"
#include "base_library/core/exception.h"
#include "base_library/core/logging.h"
#include "service_clients/backend/korvane_backend_client.h"
#include "service_clients/http/http_client.h"
#include "service_clients/http/http_client_handler.h"
#include "service_clients/resilience/tarnwick_resilience_http_client_builder_extensions.h"

namespace Tarnwick::Korvanes::BaseLibrary::Clients::Backend {

namespace {

using Commons::Http::HttpClient;
using Commons::Http::HttpClientHandler;
using Commons::Http::HttpMessageHandler;
using Commons::Http::IHttpClientFactory;

void AddUserAgentHeader(HttpClient& client, const std::string& value) {
  // The explicit length 3 keeps the NUL in the search set, since the literal alone would stop at
  // it; a CR, LF or NUL in the value is refused.
  if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
    throw Core::FormatException("The format of value '" + value + "' is invalid.");
  }
  client.DefaultRequestHeaders.Set("User-Agent", {value});
}

}  // namespace

void ServiceCollectionExtensions::AddKorvaneBackendClient(
    Core::ServiceCollection& serviceCollection, const UserAgentInformation& userAgentInformation,
    const Configuration::KorvaneOptions& options) {
  // The type name is also the named-client key, so the transient factory below has to use this
  // same string.
  const std::string clientName = KorvaneBackendClient::kTypeName;
  Commons::Http::HttpClientBuilder builder =
      Commons::Http::AddHttpClient(serviceCollection, clientName);

  builder.ConfigureHttpClient([userAgentInformation](Core::ServiceProvider&, HttpClient& client) {
    AddUserAgentHeader(client, userAgentInformation.CalculateUserAgentHeaderValue());
  });
  builder.ConfigurePrimaryHttpMessageHandler(
      [options](Core::ServiceProvider&) -> std::shared_ptr<HttpMessageHandler> {
        auto handler = std::make_shared<HttpClientHandler>();
        handler->AutomaticDecompression = true;
        handler->UseCookies = false;
        KorvaneOptionsExtensions::ConfigureHttpClientHandler(options, *handler);
        return handler;
      });
  Commons::Http::Resilience::AddTarnwickResilienceHandler(
      builder, kResiliencePipelineName,
      [](Core::ServiceProvider& provider) -> std::shared_ptr<Core::ILogger> {
        auto loggerFactory = provider.GetService<Core::ILoggerFactory>();
        // With no logger factory in the container, the pipeline gets the shared null logger and
        // resolution does not fail.
        if (!loggerFactory) return Core::NullLogger::Instance();
        return loggerFactory->CreateLogger(KorvaneBackendClient::kTypeName);
      },
      KorvaneOptionsExtensions::CalculateResilienceOptionsFromKorvaneOptions(options));

  serviceCollection.AddTransient<IKorvaneBackendClient>(
      [clientName](Core::ServiceProvider& provider) -> std::shared_ptr<IKorvaneBackendClient> {
        auto clientFactory = provider.GetRequiredService<IHttpClientFactory>();
        // Each resolution asks the factory for a new client under clientName, which carries the
        // configuration registered above.
        return std::make_shared<KorvaneBackendClient>(clientFactory->CreateClient(clientName));
      });
}

}  // namespace Tarnwick::Korvanes::BaseLibrary::Clients::Backend
