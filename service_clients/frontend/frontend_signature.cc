/*
 * Stores the signing request ID with a shared signature array, refusing a null array, and prints a
 * fixed type label in place of the bytes.
 */
#include "service_clients/frontend/frontend_signature.h"

#include "base_library/core/null_guard.h"
#include "base_library/models/certificate.h"

namespace Tarnwick::Korvanes::BaseLibrary::Clients::Frontend {

FrontendSignature::FrontendSignature(Core::Guid SigningRequestId,
                                     std::shared_ptr<const Core::Bytes> Signature)
    : signing_request_id_(SigningRequestId), signature_(std::move(Signature)) {
  // The guard checks the member after the move, which holds the same pointer the argument held.
  Core::NullGuard(signature_, "Signature");
}

std::string FrontendSignature::ToString() const {
  return "FrontendSignature { SigningRequestId = " + signing_request_id_.ToString() +
         ", Signature = " + Models::kBytesLabel + " }";
}

}  // namespace Tarnwick::Korvanes::BaseLibrary::Clients::Frontend
