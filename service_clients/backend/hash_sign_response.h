#pragma once
// The sign service's success reply, as read inside the sign-service client.
#include <optional>
#include <string>

namespace Tarnwick::Korvanes::BaseLibrary::Clients::Backend {

// Immutable record with value equality.
class HashSignResponse {
 public:
  // Required: "[NullGuard] Signature is null.".
  explicit HashSignResponse(std::optional<std::string> Signature);

  // The signature in standard Base64, as the sign service sent it.
  const std::string& Signature() const { return signature_; }

  // "HashSignResponse { Signature = <text> }".
  std::string ToString() const;
  bool operator==(const HashSignResponse&) const = default;

 private:
  std::string signature_;
};

}  // namespace Tarnwick::Korvanes::BaseLibrary::Clients::Backend
