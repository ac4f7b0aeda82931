#pragma once
// Registration of the sign-service client in a service container.
#include "base_library/clients/user_agent_information.h"
#include "base_library/configuration/korvane_options.h"
#include "base_library/core/service_collection.h"

namespace Tarnwick::Korvanes::BaseLibrary::Clients::Backend {

struct ServiceCollectionExtensions {
  // Name of the resilience pipeline around every send of the client.
  static constexpr const char* kResiliencePipelineName = "KorvaneBackendClientResiliencePipeline";

  // Registers `IKorvaneBackendClient` as a transient service: each
  // resolution is a new `KorvaneBackendClient` over a new HTTP client of the
  // named client `KorvaneBackendClient::kTypeName`, which has
  // - the default header "User-Agent" with the user-agent information's
  //   header value (checked when the client is created: a value holding a
  //   line break or NUL fails with `Core::FormatException`), no base
  //   address;
  // - a primary handler with automatic decompression of gzip, deflate and
  //   Brotli, cookies off, then the proxy and TLS client certificate of
  //   `options` (`KorvaneOptionsExtensions::ConfigureHttpClientHandler`);
  // - the resilience pipeline `kResiliencePipelineName` with the settings
  //   derived from `options`, no request categorizer (every send gets the
  //   default per-attempt limit), logging under the client's type name
  //   through the container's logger factory (none when it has none).
  // The user-agent information and the options are copied. Settings the
  // pipeline refuses fail here or when the first client is created, as the
  // pipeline's registration describes.
  static void AddKorvaneBackendClient(Core::ServiceCollection& serviceCollection,
                                      const UserAgentInformation& userAgentInformation,
                                      const Configuration::KorvaneOptions& options);
};

// Same as `ServiceCollectionExtensions::AddKorvaneBackendClient`.
inline void AddKorvaneBackendClient(Core::ServiceCollection& serviceCollection,
                                    const UserAgentInformation& userAgentInformation,
                                    const Configuration::KorvaneOptions& options) {
  ServiceCollectionExtensions::AddKorvaneBackendClient(serviceCollection, userAgentInformation,
                                                       options);
}

}  // namespace Tarnwick::Korvanes::BaseLibrary::Clients::Backend
