/*
 * Builds the factory that gives each frontend request its own service container. Logging is
 * configured from the start-up options, and the frontend client from the options passed to each
 * call. The client and its container are handed back together as a
 * DisposableKorvaneFrontendClient, which owns the container.
 */
#include "Tarnwick.Korvanes.Notation/commands/frontend_client_factory.h"

#include "base_library/core/null_guard.h"
#include "base_library/core/service_collection.h"
#include "base_library/logging/service_collection_extensions.h"
#include "base_library/utilities/version_utility.h"
#include "service_clients/frontend/service_collection_extensions.h"

namespace Tarnwick::Korvanes::Notation::Commands {

using BaseLibrary::Configuration::KorvaneOptions;

BaseLibrary::Clients::UserAgentInformation GetFrontendUserAgentInformation() {
  // The user agent carries the product name, the three-part version and an empty library list.
  return BaseLibrary::Clients::UserAgentInformation(
      "Tarnwick.Korvanes.Notation",
      BaseLibrary::Utilities::VersionUtility::GetThreePartVersionString(),
      std::make_shared<const BaseLibrary::Clients::UserAgentInformation::LibraryList>());
}

FrontendClientFactory CreateFrontendClientFactory(
    std::shared_ptr<const KorvaneOptions> startupOptions, std::shared_ptr<Core::ILogger> log) {
  // Only startupOptions is guarded. A null log is accepted, and the wrapper replaces it with the
  // null logger.
  Core::NullGuard(startupOptions, "startupOptions");
  return FrontendClientFactory(
      [startupOptions,
       log](const KorvaneOptions& options) -> std::unique_ptr<DisposableKorvaneFrontendClient> {
        Core::ServiceCollection services;
        // Logging always uses the start-up options, while the client below uses the options given
        // to this call.
        BaseLibrary::Logging::AddKorvaneLogging(services, kFrontendLogFileName, *startupOptions);
        BaseLibrary::Clients::Frontend::AddKorvaneFrontendClient(
            services, GetFrontendUserAgentInformation(), options);
        std::unique_ptr<Core::ServiceProvider> provider = services.BuildServiceProvider();
        // The client is resolved before the provider is moved into the wrapper.
        auto client =
            provider->GetRequiredService<BaseLibrary::Clients::Frontend::IKorvaneFrontendClient>();
        // Ownership of the provider moves to the wrapper, so disposing the wrapper disposes this
        // container.
        return std::make_unique<DisposableKorvaneFrontendClient>(std::move(client),
                                                                 std::move(provider), log);
      });
}

}  // namespace Tarnwick::Korvanes::Notation::Commands
