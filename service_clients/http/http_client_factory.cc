// The default `IHttpClientFactory` and the registrations it builds clients
// from.
#include <map>

#include "service_clients/http/http_client.h"

namespace Tarnwick::Commons::Http {
namespace {

// Everything the builders have given one name. `CreateClient` reads it on each call, so the
// handler creators and configuration functions run anew for every client.
struct NamedClientRegistration {
  std::vector<std::function<void(Core::ServiceProvider&, HttpClient&)>> configureClient;
  std::function<std::shared_ptr<HttpMessageHandler>(Core::ServiceProvider&)> primaryHandler;
  std::vector<std::function<std::shared_ptr<DelegatingHandler>(Core::ServiceProvider&)>>
      delegatingHandlers;
};

// Registration-time state of one service collection; read-only once the
// provider exists.
struct HttpClientFactoryState {
  // Keeps the factory singleton from being added twice when `AddHttpClient` runs more than once on
  // a collection.
  bool factoryRegistered = false;
  std::map<std::string, NamedClientRegistration> clients;
};

class DefaultHttpClientFactory final : public IHttpClientFactory {
 public:
  // `provider` owns this factory (a singleton of it) and so outlives it.
  DefaultHttpClientFactory(Core::ServiceProvider& provider,
                           std::shared_ptr<const HttpClientFactoryState> state)
      : provider_(provider), state_(std::move(state)) {}

  std::shared_ptr<HttpClient> CreateClient(const std::string& name) override {
    auto it = state_->clients.find(name);
    if (it == state_->clients.end()) {
      // An unknown name still yields a working client, with no delegating handlers and no
      // configuration.
      return std::make_shared<HttpClient>(std::make_shared<HttpClientHandler>());
    }
    const NamedClientRegistration& registration = it->second;
    std::shared_ptr<HttpMessageHandler> chain = registration.primaryHandler
                                                    ? registration.primaryHandler(provider_)
                                                    : std::make_shared<HttpClientHandler>();
    // Wrap from the innermost (last added) outwards.
    for (auto handler = registration.delegatingHandlers.rbegin();
         handler != registration.delegatingHandlers.rend(); ++handler) {
      // Handlers added as A then B: B wraps the primary handler first, then A wraps B, so A sees
      // the request first.
      std::shared_ptr<DelegatingHandler> outer = (*handler)(provider_);
      outer->SetInnerHandler(std::move(chain));
      chain = std::move(outer);
    }
    auto client = std::make_shared<HttpClient>(std::move(chain));
    // Configuration runs after the chain is built, so it can set `BaseAddress` and the default
    // headers but cannot change the handlers.
    for (const auto& configure : registration.configureClient) configure(provider_, *client);
    return client;
  }

 private:
  Core::ServiceProvider& provider_;
  std::shared_ptr<const HttpClientFactoryState> state_;
};

NamedClientRegistration& RegistrationOf(Core::ServiceCollection& services,
                                        const std::string& name) {
  // The map's `operator[]` creates an empty registration on first use, so any builder call can be
  // the first one for a name.
  return services.GetOrCreateState<HttpClientFactoryState>()->clients[name];
}

}  // namespace

HttpClientBuilder::HttpClientBuilder(Core::ServiceCollection& services, std::string name)
    : services_(services), name_(std::move(name)) {
  // Creating the entry here lets `CreateClient` find a name that got no further calls; that client
  // then uses the default primary handler.
  RegistrationOf(services_, name_);
}

HttpClientBuilder& HttpClientBuilder::ConfigureHttpClient(
    std::function<void(Core::ServiceProvider&, HttpClient&)> configure) {
  RegistrationOf(services_, name_).configureClient.push_back(std::move(configure));
  return *this;
}

HttpClientBuilder& HttpClientBuilder::ConfigurePrimaryHttpMessageHandler(
    std::function<std::shared_ptr<HttpMessageHandler>(Core::ServiceProvider&)> create) {
  // Assignment replaces any earlier creator, which is why the last configured primary handler
  // wins.
  RegistrationOf(services_, name_).primaryHandler = std::move(create);
  return *this;
}

HttpClientBuilder& HttpClientBuilder::AddHttpMessageHandler(
    std::function<std::shared_ptr<DelegatingHandler>(Core::ServiceProvider&)> create) {
  RegistrationOf(services_, name_).delegatingHandlers.push_back(std::move(create));
  return *this;
}

HttpClientBuilder AddHttpClient(Core::ServiceCollection& services, const std::string& name) {
  auto state = services.GetOrCreateState<HttpClientFactoryState>();
  if (!state->factoryRegistered) {
    state->factoryRegistered = true;
    services.AddSingleton<IHttpClientFactory>(
        [state](Core::ServiceProvider& provider) -> std::shared_ptr<IHttpClientFactory> {
          // The factory shares the state, so registrations added later, before the provider is
          // built, are still seen.
          return std::make_shared<DefaultHttpClientFactory>(provider, state);
        });
  }
  return HttpClientBuilder(services, name);
}

}  // namespace Tarnwick::Commons::Http
