#pragma once
// The result of the sign-service client: the raw signature bytes.
#include <memory>
#include <string>

#include "base_library/core/base64.h"

namespace Tarnwick::Korvanes::BaseLibrary::Clients::Backend {

// Immutable record. The array is shared, never copied, and compares by
// identity; the text form shows a type label instead of the bytes.
class BackendSignature {
 public:
  // Required: "[NullGuard] Signature is null.".
  explicit BackendSignature(std::shared_ptr<const Core::Bytes> Signature);

  const std::shared_ptr<const Core::Bytes>& Signature() const { return signature_; }

  // "BackendSignature { Signature = byte[] }".
  std::string ToString() const;
  bool operator==(const BackendSignature&) const = default;

 private:
  std::shared_ptr<const Core::Bytes> signature_;
};

}  // namespace Tarnwick::Korvanes::BaseLibrary::Clients::Backend
