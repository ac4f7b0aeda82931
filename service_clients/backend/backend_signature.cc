/*
 * Stores the signature bytes in a record that rejects a null array and prints a type label instead
 * of the bytes.
 */
#include "service_clients/backend/backend_signature.h"

#include <utility>

#include "base_library/core/null_guard.h"
#include "base_library/models/certificate.h"

namespace Tarnwick::Korvanes::BaseLibrary::Clients::Backend {

BackendSignature::BackendSignature(std::shared_ptr<const Core::Bytes> Signature)
    : signature_(std::move(Signature)) {
  // The guard checks the member after the pointer has been moved into it.
  Core::NullGuard(signature_, "Signature");
}

std::string BackendSignature::ToString() const {
  // Only the label is printed, so ToString never puts signature bytes into a log line.
  return std::string("BackendSignature { Signature = ") + Models::kBytesLabel + " }";
}

}  // namespace Tarnwick::Korvanes::BaseLibrary::Clients::Backend
