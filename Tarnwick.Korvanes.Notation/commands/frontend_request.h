#pragma once
// The common start of both frontend-mode operations (describe-key and
// generate-signature): key ID, pluginConfig, per-request client.
#include <memory>
#include <optional>
#include <string>

#include "Tarnwick.Korvanes.Notation/commands/disposable_korvane_frontend_client.h"
#include "Tarnwick.Korvanes.Notation/commands/frontend_client_factory.h"
#include "Tarnwick.Korvanes.Notation/utilities/contract_json.h"
#include "Tarnwick.Korvanes.Notation/utilities/key_id_utility.h"
#include "base_library/configuration/korvane_options.h"
#include "base_library/core/logging.h"

namespace Tarnwick::Korvanes::Notation::Commands {

struct FrontendRequest {
  // The key ID's slugs: the service calls always use these, never the
  // ProjectSlug and SigningPolicySlug options.
  Utilities::ProjectAndSigningPolicySlug Slugs;
  // The start-up options with the request's pluginConfig applied.
  std::shared_ptr<const BaseLibrary::Configuration::KorvaneOptions> Options;
  // The request's own client; disposed with this object.
  std::unique_ptr<DisposableKorvaneFrontendClient> Client;
};

// Splits the key ID (logging the slugs at Debug), applies the pluginConfig
// to the start-up options (logging the updated options' JSON form, token
// masked, at Trace) and has the factory make the request's client from the
// updated options. The checks come in that order; the first failure ends
// the request: the key ID's `NotationException`, the pluginConfig's
// failures, then the factory's. `startupOptions` is never changed.
FrontendRequest StartFrontendRequest(
    const std::string& keyId, const std::optional<Utilities::TextMap>& pluginConfig,
    const std::shared_ptr<const BaseLibrary::Configuration::KorvaneOptions>& startupOptions,
    const FrontendClientFactory& apiClientFactory, Core::ILogger& log);

}  // namespace Tarnwick::Korvanes::Notation::Commands
