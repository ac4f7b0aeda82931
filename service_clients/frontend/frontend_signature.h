#pragma once
// The result of a hash-signing request: the new signing request's ID and
// the raw signature.
#include <memory>
#include <string>

#include "base_library/core/base64.h"
#include "base_library/core/guid.h"

namespace Tarnwick::Korvanes::BaseLibrary::Clients::Frontend {

// Immutable record. The signature array is shared, never copied, and
// compares by identity; the text form shows a type label instead of it.
class FrontendSignature {
 public:
  // `Signature` is required: "[NullGuard] Signature is null.".
  FrontendSignature(Core::Guid SigningRequestId, std::shared_ptr<const Core::Bytes> Signature);

  const Core::Guid& SigningRequestId() const { return signing_request_id_; }
  const std::shared_ptr<const Core::Bytes>& Signature() const { return signature_; }

  // "FrontendSignature { SigningRequestId = <guid>, Signature = byte[] }".
  std::string ToString() const;
  bool operator==(const FrontendSignature&) const = default;

 private:
  Core::Guid signing_request_id_;
  std::shared_ptr<const Core::Bytes> signature_;
};

}  // namespace Tarnwick::Korvanes::BaseLibrary::Clients::Frontend
