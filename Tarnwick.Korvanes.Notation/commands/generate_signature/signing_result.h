#pragma once
// What a signature generator returns: the raw signature and the certificate
// chain. The arrays are shared, never copied, and compare by identity.
#include <memory>
#include <string>
#include <vector>

#include "base_library/core/base64.h"

namespace Tarnwick::Korvanes::Notation::Commands::GenerateSignature {

using SharedSignatureBytes = std::shared_ptr<const Core::Bytes>;
using SharedCertificateChain = std::shared_ptr<const std::vector<std::string>>;

class SigningResult {
 public:
  // Both required, guarded in this order: "[NullGuard] SignatureBytes is
  // null.", "[NullGuard] CertificateChain is null.".
  SigningResult(SharedSignatureBytes SignatureBytes, SharedCertificateChain CertificateChain);

  // The raw signature as the service returned it.
  const SharedSignatureBytes& SignatureBytes() const { return signature_bytes_; }
  // Base64 of each certificate's DER encoding, leaf first.
  const SharedCertificateChain& CertificateChain() const { return certificate_chain_; }

  // Both arrays show as type labels.
  std::string ToString() const;
  bool operator==(const SigningResult&) const = default;

 private:
  SharedSignatureBytes signature_bytes_;
  SharedCertificateChain certificate_chain_;
};

}  // namespace Tarnwick::Korvanes::Notation::Commands::GenerateSignature
