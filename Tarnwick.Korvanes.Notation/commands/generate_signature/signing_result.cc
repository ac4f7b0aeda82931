/*
 * Wraps a signer's result around two shared arrays and refuses a null for either. Both arrays show
 * only as type labels in ToString, so neither signature bytes nor certificates reach log text.
 */
#include "Tarnwick.Korvanes.Notation/commands/generate_signature/signing_result.h"

#include "Tarnwick.Korvanes.Notation/utilities/record_text.h"
#include "base_library/core/null_guard.h"
#include "base_library/models/certificate.h"

namespace Tarnwick::Korvanes::Notation::Commands::GenerateSignature {

// The pointers are moved into the members first, and the guards then check the stored members.
SigningResult::SigningResult(SharedSignatureBytes SignatureBytes,
                             SharedCertificateChain CertificateChain)
    : signature_bytes_(std::move(SignatureBytes)), certificate_chain_(std::move(CertificateChain)) {
  Core::NullGuard(signature_bytes_, "SignatureBytes");
  Core::NullGuard(certificate_chain_, "CertificateChain");
}

std::string SigningResult::ToString() const {
  return std::string("SigningResult { SignatureBytes = ") + BaseLibrary::Models::kBytesLabel +
         ", CertificateChain = " + Utilities::kTextArrayLabel + " }";
}

}  // namespace Tarnwick::Korvanes::Notation::Commands::GenerateSignature
