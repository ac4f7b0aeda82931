/*
 * Wires each REST client class into the service container. For every class it registers a named
 * HTTP client and sets its base address, default headers and primary handler. It then attaches the
 * resilience handler and registers the class and its interface under one transient factory.
 * AddTarnwickApiClient packs the caller's arguments into a single Registration and runs the
 * per-class template once for each client type, so every class gets the same options object,
 * callbacks, telemetry provider and key. The configuration lambdas capture the options pointer
 * rather than its values.
 */
#include "service_clients/api_client/tarnwick_api_client_service_collection_extensions.h"

#include "base_library/core/logging.h"
#include "base_library/core/null_guard.h"
#include "base_library/core/uri.h"
#include "base_library/utilities/object_extensions.h"
#include "base_library/utilities/string_extensions.h"
#include "service_clients/api_client/cryptoki_tarnwick_api_client.h"
#include "service_clients/api_client/signing_requests_tarnwick_api_client.h"
#include "service_clients/api_client/tarnwick_api_client_resilience_http_request_categorizer.h"
#include "service_clients/api_client/tarnwick_api_clients.h"
#include "service_clients/resilience/tarnwick_resilience_http_client_builder_extensions.h"
#include "tarnwick/version.h"

namespace Tarnwick::Application::Clients::ApiClient {
namespace {

using Commons::Http::HttpClient;
using Commons::Http::HttpClientHandler;
using Commons::Http::IHttpClientFactory;
using Korvanes::BaseLibrary::Utilities::StringExtensions;

// Every client's resilience handler is added under this one pipeline name.
constexpr const char* kResiliencePipelineName = "TarnwickApiClientResiliencePipeline";

// The User-Agent sent when the options name none.
std::string FallbackUserAgent() {
  // The API client namespace text, a slash and the program version. For example, major 2, minor 1
  // and build 7 give the namespace followed by "/2.1.7".
  return std::string(kApiClientNamespace) + "/" + std::to_string(Version::kMajor) + "." +
         std::to_string(Version::kMinor) + "." + std::to_string(Version::kBuild);
}

// Holds the arguments of one AddTarnwickApiClient call. The eighteen per-class registrations share
// it and only read it.
struct Registration {
  std::shared_ptr<const TarnwickApiClientOptions> options;
  // Both callbacks may be empty functions; each lambda below tests its callback before calling it.
  std::function<void(HttpClient&)> configureHttpClient;
  std::function<void(HttpClientHandler&)> configurePrimaryHandler;
  std::shared_ptr<Commons::Http::Resilience::ITarnwickResilienceTelemetryOptionsProvider>
      telemetryOptionsProvider;
  // When set, the key is used twice: as a suffix on the HTTP client name and as the key of both
  // transient registrations.
  std::optional<std::string> serviceKey;
};

template <class TInterface, class TClass>
void AddTarnwickApiClientFor(Core::ServiceCollection& services, const Registration& r) {
  const std::string typeName = FullTypeName<TClass>();
  // For example, class type name X with key "eu" gives the client name "X_eu", and without a key
  // the name is just X. Calls that use different keys therefore get separate named clients.
  const std::string clientName = r.serviceKey ? typeName + "_" + *r.serviceKey : typeName;

  auto builder = Commons::Http::AddHttpClient(services, clientName);
  builder.ConfigureHttpClient([options = r.options, configure = r.configureHttpClient](
                                  Core::ServiceProvider&, HttpClient& client) {
    // The base address gets a trailing slash so that relative request paths are appended to the
    // base path instead of replacing its last segment.
    client.BaseAddress = Core::Uri(StringExtensions::EnsureTrailingSlash(options->BaseUrl));
    if (options->ApiToken) {
      // Without an ApiToken, no default Authorization header is set at all.
      client.DefaultRequestHeaders.Set("Authorization", {"Bearer " + *options->ApiToken});
    }
    // This header is always set, so every client sends a User-Agent whether or not the options
    // name one.
    client.DefaultRequestHeaders.Set("User-Agent",
                                     {options->UserAgent.value_or(FallbackUserAgent())});
    // The caller's callback runs last, so it can overwrite the base address and the headers set
    // above.
    if (configure) configure(client);
  });
  builder.ConfigurePrimaryHttpMessageHandler(
      [configure = r.configurePrimaryHandler](
          Core::ServiceProvider&) -> std::shared_ptr<Commons::Http::HttpMessageHandler> {
        auto handler = std::make_shared<HttpClientHandler>();
        handler->UseCookies = false;
        handler->AutomaticDecompression = true;
        // This callback also runs after the defaults, so the caller may switch cookies back on or
        // turn off decompression.
        if (configure) configure(*handler);
        return handler;
      });
  Commons::Http::Resilience::AddTarnwickResilienceHandler(
      builder, kResiliencePipelineName,
      [typeName](Core::ServiceProvider& provider) -> std::shared_ptr<Core::ILogger> {
        // Without a logger factory, or with the null logger factory, the pipeline gets the shared
        // null logger instance instead of a logger created for this class.
        auto loggerFactory = provider.GetService<Core::ILoggerFactory>();
        if (!loggerFactory || dynamic_cast<Core::NullLoggerFactory*>(loggerFactory.get())) {
          return Core::NullLogger::Instance();
        }
        // The logger category is the class's full type name, so log lines show which client class
        // made the call.
        return loggerFactory->CreateLogger(typeName);
      },
      r.options->ResilienceOptions,
      std::make_shared<TarnwickApiClientResilienceHttpRequestCategorizer>(),
      r.telemetryOptionsProvider);

  // Both registrations share this factory; each resolution creates a new
  // client object over a new HTTP client.
  auto createInstance = [clientName, options = r.options](Core::ServiceProvider& provider) {
    auto clientFactory = provider.GetRequiredService<IHttpClientFactory>();
    std::shared_ptr<HttpClient> httpClient = clientFactory->CreateClient(clientName);
    // The base URL handed to the client is read back from the HTTP client after configuration. It
    // therefore reflects the trailing slash and any change made by configureHttpClient.
    const std::string baseUrl = TARNWICK_ASSERT_NOT_NULL(httpClient->BaseAddress)->OriginalString();
    // Every client object receives the same shared options pointer that the registration lambdas
    // hold.
    return std::make_shared<TClass>(baseUrl, std::move(httpClient), options);
  };
  const std::string key = r.serviceKey.value_or("");
  // The class and interface registrations use the same key, so a keyed lookup finds both.
  services.AddTransient<TClass>(
      [createInstance](Core::ServiceProvider& provider) { return createInstance(provider); }, key);
  // The class pointer is converted up to TInterface. Every resolution, through either
  // registration, builds its own object, so the two registrations never share an instance.
  services.AddTransient<TInterface>(
      [createInstance](Core::ServiceProvider& provider) -> std::shared_ptr<TInterface> {
        return createInstance(provider);
      },
      key);
}

}  // namespace

void TarnwickApiClientServiceCollectionExtensions::AddTarnwickApiClient(
    Core::ServiceCollection& services, std::shared_ptr<const TarnwickApiClientOptions> options,
    std::function<void(HttpClient&)> configureHttpClient,
    std::function<void(HttpClientHandler&)> configurePrimaryHandler,
    std::shared_ptr<Commons::Http::Resilience::ITarnwickResilienceTelemetryOptionsProvider>
        telemetryOptionsProvider,
    const std::optional<std::string>& serviceKey) {
  // This check comes before any registration, so a null options pointer adds nothing to the
  // collection.
  Core::NullGuard(options, "options");
  // serviceKey is copied and the other arguments are moved into one Registration. Each per-class
  // call then receives it by const reference.
  const Registration r{std::move(options), std::move(configureHttpClient),
                       std::move(configurePrimaryHandler), std::move(telemetryOptionsProvider),
                       serviceKey};
  // Each call adds one named HTTP client and two transient services for one client class.
  AddTarnwickApiClientFor<IArtifactConfigurationsTarnwickApiClient,
                          ArtifactConfigurationsTarnwickApiClient>(services, r);
  AddTarnwickApiClientFor<IAuditLogsTarnwickApiClient, AuditLogsTarnwickApiClient>(services, r);
  AddTarnwickApiClientFor<ICertificatesTarnwickApiClient, CertificatesTarnwickApiClient>(services,
                                                                                         r);
  AddTarnwickApiClientFor<ICIUsersTarnwickApiClient, CIUsersTarnwickApiClient>(services, r);
  AddTarnwickApiClientFor<IConnectorsTarnwickApiClient, ConnectorsTarnwickApiClient>(services, r);
  AddTarnwickApiClientFor<IPipelineConnectorTarnwickApiClient, PipelineConnectorTarnwickApiClient>(
      services, r);
  AddTarnwickApiClientFor<ICryptokiTarnwickApiClient, CryptokiTarnwickApiClient>(services, r);
  AddTarnwickApiClientFor<IHealthCheckTarnwickApiClient, HealthCheckTarnwickApiClient>(services, r);
  AddTarnwickApiClientFor<IInteractiveUsersTarnwickApiClient, InteractiveUsersTarnwickApiClient>(
      services, r);
  AddTarnwickApiClientFor<IMetaTarnwickApiClient, MetaTarnwickApiClient>(services, r);
  AddTarnwickApiClientFor<IOrganizationTarnwickApiClient, OrganizationTarnwickApiClient>(services,
                                                                                         r);
  AddTarnwickApiClientFor<IPipelinePoliciesTarnwickApiClient, PipelinePoliciesTarnwickApiClient>(
      services, r);
  AddTarnwickApiClientFor<IProjectsTarnwickApiClient, ProjectsTarnwickApiClient>(services, r);
  AddTarnwickApiClientFor<ISigningPoliciesTarnwickApiClient, SigningPoliciesTarnwickApiClient>(
      services, r);
  AddTarnwickApiClientFor<ISigningRequestsTarnwickApiClient, SigningRequestsTarnwickApiClient>(
      services, r);
  AddTarnwickApiClientFor<ITrustedBuildSystemsTarnwickApiClient,
                          TrustedBuildSystemsTarnwickApiClient>(services, r);
  AddTarnwickApiClientFor<IUserGroupsTarnwickApiClient, UserGroupsTarnwickApiClient>(services, r);
  AddTarnwickApiClientFor<IUsersTarnwickApiClient, UsersTarnwickApiClient>(services, r);
}

}  // namespace Tarnwick::Application::Clients::ApiClient
