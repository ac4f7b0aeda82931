#pragma once
// Registration of the frontend client in a service container.
#include "base_library/clients/user_agent_information.h"
#include "base_library/configuration/korvane_options.h"
#include "base_library/core/service_collection.h"

namespace Tarnwick::Korvanes::BaseLibrary::Clients::Frontend {

struct ServiceCollectionExtensions {
  // Registers the REST client classes (`AddTarnwickApiClient`) with the
  // base URL and the API token of `options`, the User-Agent of
  // `userAgentInformation`, the resilience settings derived from `options`
  // and a primary handler that gets the proxy and TLS client certificate of
  // `options` on top of cookies off and automatic decompression; then
  // `IKorvaneFrontendClient` as a singleton: a `KorvaneFrontendClient` over
  // the container's signing-requests, certificates and Cryptoki clients,
  // these options and a logger of its own category (the null logger when
  // the container has no logger factory). Both arguments are copied.
  // Settings the resilience pipeline refuses fail here or when the client
  // is first resolved, as the pipeline's registration describes.
  static void AddKorvaneFrontendClient(Core::ServiceCollection& serviceCollection,
                                       const UserAgentInformation& userAgentInformation,
                                       const Configuration::KorvaneOptions& options);
};

// Same as `ServiceCollectionExtensions::AddKorvaneFrontendClient`.
inline void AddKorvaneFrontendClient(Core::ServiceCollection& serviceCollection,
                                     const UserAgentInformation& userAgentInformation,
                                     const Configuration::KorvaneOptions& options) {
  ServiceCollectionExtensions::AddKorvaneFrontendClient(serviceCollection, userAgentInformation,
                                                        options);
}

}  // namespace Tarnwick::Korvanes::BaseLibrary::Clients::Frontend
