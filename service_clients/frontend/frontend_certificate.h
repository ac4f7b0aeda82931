#pragma once
// One signing policy of the caller, as the frontend client hands it to the
// plugin: the policy's ID and slugs and its key as a certificate model.
#include <optional>
#include <string>

#include "base_library/core/guid.h"
#include "base_library/models/certificate.h"

namespace Tarnwick::Korvanes::BaseLibrary::Clients::Frontend {

// Immutable record with value equality (the certificate by its own record
// equality). The constructor rejects the first missing reference member, in
// member order: "[NullGuard] ProjectSlug is null.", "[NullGuard]
// SigningPolicySlug is null.", "[NullGuard] Certificate is null.".
class FrontendCertificate {
 public:
  FrontendCertificate(Core::Guid SigningPolicyId, std::optional<std::string> ProjectSlug,
                      std::optional<std::string> SigningPolicySlug,
                      std::optional<Models::Certificate> Certificate);

  const Core::Guid& SigningPolicyId() const { return signing_policy_id_; }
  const std::string& ProjectSlug() const { return project_slug_; }
  const std::string& SigningPolicySlug() const { return signing_policy_slug_; }
  const Models::Certificate& Certificate() const { return *certificate_; }

  // "FrontendCertificate { SigningPolicyId = <guid>, ProjectSlug = ...,
  // SigningPolicySlug = ..., Certificate = <the certificate's text form> }";
  // no key material is shown.
  std::string ToString() const;
  bool operator==(const FrontendCertificate&) const = default;

 private:
  Core::Guid signing_policy_id_;
  std::string project_slug_;
  std::string signing_policy_slug_;
  // Always engaged after construction (optional only because `Certificate`
  // has no default constructor to build the member before the checks).
  std::optional<Models::Certificate> certificate_;
};

}  // namespace Tarnwick::Korvanes::BaseLibrary::Clients::Frontend
