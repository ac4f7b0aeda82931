/*
 * Builds the signing-policy certificate record, checking each reference member for presence before
 * storing any of them. Renders the text form from the stored members and the certificate's own
 * text form.
 */
#include "service_clients/frontend/frontend_certificate.h"

#include "base_library/core/null_guard.h"

namespace Tarnwick::Korvanes::BaseLibrary::Clients::Frontend {

FrontendCertificate::FrontendCertificate(Core::Guid SigningPolicyId,
                                         std::optional<std::string> ProjectSlug,
                                         std::optional<std::string> SigningPolicySlug,
                                         std::optional<Models::Certificate> Certificate)
    : signing_policy_id_(SigningPolicyId) {
  // All three guards run before the first dereference below, so `*ProjectSlug` and
  // `*SigningPolicySlug` are never applied to an empty optional.
  Core::NullGuard(ProjectSlug, "ProjectSlug");
  Core::NullGuard(SigningPolicySlug, "SigningPolicySlug");
  Core::NullGuard(Certificate, "Certificate");
  project_slug_ = std::move(*ProjectSlug);
  signing_policy_slug_ = std::move(*SigningPolicySlug);
  certificate_ = std::move(Certificate);
}

std::string FrontendCertificate::ToString() const {
  return "FrontendCertificate { SigningPolicyId = " + signing_policy_id_.ToString() +
         ", ProjectSlug = " + project_slug_ + ", SigningPolicySlug = " + signing_policy_slug_ +
         ", Certificate = " + certificate_->ToString() + " }";
}

}  // namespace Tarnwick::Korvanes::BaseLibrary::Clients::Frontend
