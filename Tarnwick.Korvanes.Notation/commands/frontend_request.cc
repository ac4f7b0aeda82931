/*
 * Builds the per-request state shared by both frontend-mode operations, where each step feeds the
 * next: the key ID's slugs, the start-up options with the pluginConfig applied, and a client made
 * by the factory from those updated options.
 */
#include "Tarnwick.Korvanes.Notation/commands/frontend_request.h"

#include "Tarnwick.Korvanes.Notation/utilities/plugin_config_utility.h"
#include "base_library/utilities/object_extensions.h"

namespace Tarnwick::Korvanes::Notation::Commands {

FrontendRequest StartFrontendRequest(
    const std::string& keyId, const std::optional<Utilities::TextMap>& pluginConfig,
    const std::shared_ptr<const BaseLibrary::Configuration::KorvaneOptions>& startupOptions,
    const FrontendClientFactory& apiClientFactory, Core::ILogger& log) {
  FrontendRequest request;
  // The key ID is split first, so a malformed key ID fails before any pluginConfig parsing or
  // client construction happens.
  request.Slugs = Utilities::KeyIdUtility::SplitIntoProjectAndSigningPolicySlug(keyId);
  log.LogDebug("Using ProjectSlug/SigningPolicySlug '{ProjectSlug}/{SigningPolicySlug}'.",
               request.Slugs.ProjectSlug, request.Slugs.SigningPolicySlug);

  request.Options = Utilities::PluginConfigUtility::ParsePluginConfig(startupOptions, pluginConfig);
  // The level check keeps `ToJson` from serializing the options at all when Trace is off.
  if (log.IsEnabled(Core::LogLevel::kTrace)) {
    log.LogTrace("Updated options: {Options}", request.Options->ToJson());
  }

  // The client gets the updated options rather than `startupOptions`, so pluginConfig overrides
  // reach the service calls made through it.
  request.Client = apiClientFactory(*request.Options);
  TARNWICK_ASSERT_NOT_NULL(request.Client);
  return request;
}

}  // namespace Tarnwick::Korvanes::Notation::Commands
