#pragma once
// The frontend client as frontend mode calls it: the caller's signing
// policies, hash signing and the certificate chain of a signing request,
// through the service's public REST API.
#include <optional>
#include <string>
#include <vector>

#include "base_library/core/cancellation_token.h"
#include "base_library/core/guid.h"
#include "service_clients/api_client/sign_hash_models.h"
#include "service_clients/frontend/frontend_certificate.h"
#include "service_clients/frontend/frontend_certificate_chain.h"
#include "service_clients/frontend/frontend_signature.h"

namespace Tarnwick::Korvanes::BaseLibrary::Clients::Frontend {

class IKorvaneFrontendClient {
 public:
  virtual ~IKorvaneFrontendClient() = default;

  // The caller's signing policies that match the slugs given (an absent
  // slug matches any), each as a certificate model, in reply order.
  virtual std::vector<FrontendCertificate> MySigningPoliciesAsync(
      const std::optional<std::string>& projectSlug,
      const std::optional<std::string>& signingPolicySlug,
      Core::CancellationToken cancellationToken = {}) = 0;

  // The certificates of the signing request's chain in the order in which
  // the service's certificate bag stores them.
  virtual FrontendCertificateChain GetX509CertificateChainForSigningRequestAsync(
      const Core::Guid& signingRequestId, Core::CancellationToken cancellationToken = {}) = 0;

  // Completes the request's source-process metadata in `model` (the
  // caller's object is changed, also when the call then fails) and submits
  // it. A null `model` fails with "[NullGuard] model is null." before
  // anything else.
  virtual FrontendSignature SignHashAsync(
      Application::Clients::ApiClient::SigningRequestsSignHashApiModel* model,
      Core::CancellationToken cancellationToken = {}) = 0;
};

}  // namespace Tarnwick::Korvanes::BaseLibrary::Clients::Frontend
