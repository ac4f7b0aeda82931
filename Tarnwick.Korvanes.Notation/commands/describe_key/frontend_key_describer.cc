/*
 * Describes a key in frontend mode. StartFrontendRequest splits the key ID into project and
 * signing-policy slugs and creates a per-request client. ExecuteAsync then asks the service for
 * matching signing policies and requires exactly one. It maps that policy certificate's key to a
 * KeySpec, the same way backend mode does. The request is a local, so it goes out of scope when
 * the method returns or throws.
 */
#include "Tarnwick.Korvanes.Notation/commands/describe_key/frontend_key_describer.h"

#include <string>
#include <vector>

#include "Tarnwick.Korvanes.Notation/commands/frontend_request.h"
#include "Tarnwick.Korvanes.Notation/commands/key_spec.h"
#include "Tarnwick.Korvanes.Notation/error_handling/notation_exception.h"
#include "base_library/core/null_guard.h"

namespace Tarnwick::Korvanes::Notation::Commands::DescribeKey {

FrontendKeyDescriber::FrontendKeyDescriber(
    std::shared_ptr<const BaseLibrary::Configuration::KorvaneOptions> options,
    FrontendClientFactory apiClientFactory, std::shared_ptr<Core::ILogger> log)
    : options_(std::move(options)),
      api_client_factory_(std::move(apiClientFactory)),
      log_(std::move(log)) {
  Core::NullGuard(options_, "options");
  // An empty callable counts as missing.
  if (!api_client_factory_) Core::ThrowNullGuard("apiClientFactory");
  Core::NullGuard(log_, "log");
}

DescribeKeyCommandOutputDto FrontendKeyDescriber::ExecuteAsync(
    const DescribeKeyCommandInputDto& input) {
  // Failures in the key ID, the plugin config or client creation all happen here, before any
  // service call.
  FrontendRequest request = StartFrontendRequest(input.KeyId(), input.PluginConfig(), options_,
                                                 api_client_factory_, *log_);

  // ApiClient throws InvalidOperationException if the wrapper has already been disposed.
  std::vector<BaseLibrary::Clients::Frontend::FrontendCertificate> policies =
      request.Client->ApiClient().MySigningPoliciesAsync(request.Slugs.ProjectSlug,
                                                         request.Slugs.SigningPolicySlug);
  // Zero matches and several matches both fail here. An empty list, for example, gives "(matches:
  // 0)".
  if (policies.size() != 1) {
    throw ErrorHandling::NotationException(
        "Key with ID '" + input.KeyId() +
        "' cannot be resolved uniquely (matches: " + std::to_string(policies.size()) + ").");
  }
  const BaseLibrary::Clients::Frontend::FrontendCertificate& policy = policies.front();
  // The log shows the policy's ToString text.
  log_->LogInformation("Resolved certificate from signing policy '{SigningPolicy}'.",
                       policy.ToString());

  const BaseLibrary::Models::Certificate& certificate = policy.Certificate();
  std::optional<std::string> curveOid;
  // As in backend mode, a certificate without ECDSA details passes nullopt as the curve.
  if (certificate.EcdsaKeyInfo()) curveOid = certificate.EcdsaKeyInfo()->CurveOid();
  return DescribeKeyCommandOutputDto(input.KeyId(),
                                     KeySpecFactory::Create(certificate.KeyAlgorithmGroup(),
                                                            certificate.KeySizeInBits(), curveOid));
}

}  // namespace Tarnwick::Korvanes::Notation::Commands::DescribeKey
