#pragma once
// The certificate chain of a signing request, as the service's certificate
// bag stores it. Ordering it is the caller's business.
#include <memory>
#include <string>
#include <vector>

#include "base_library/core/x509_certificate.h"

namespace Tarnwick::Korvanes::BaseLibrary::Clients::Frontend {

using CertificateList = std::vector<std::shared_ptr<const Core::X509Certificate>>;
using SharedCertificateList = std::shared_ptr<const CertificateList>;

// Shown in the text form in place of the certificates.
inline constexpr const char* kCertificateListLabel = "IReadOnlyList<X509Certificate2>";

// Immutable record. The list is shared, never copied, and compares by
// identity.
class FrontendCertificateChain {
 public:
  // Required: "[NullGuard] Chain is null.".
  explicit FrontendCertificateChain(SharedCertificateList Chain);

  // In the order in which the bag stores them.
  const SharedCertificateList& Chain() const { return chain_; }

  // "FrontendCertificateChain { Chain = <type label> }".
  std::string ToString() const;
  bool operator==(const FrontendCertificateChain&) const = default;

 private:
  SharedCertificateList chain_;
};

}  // namespace Tarnwick::Korvanes::BaseLibrary::Clients::Frontend
