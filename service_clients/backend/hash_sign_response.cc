/*
 * Holds the sign service's Base64 signature text after refusing an absent value.
 */
#include "service_clients/backend/hash_sign_response.h"

#include <utility>

#include "base_library/core/null_guard.h"

namespace Tarnwick::Korvanes::BaseLibrary::Clients::Backend {

HashSignResponse::HashSignResponse(std::optional<std::string> Signature) {
  // An absent optional fails here before the value is moved out, so the dereference below never
  // reads an empty optional.
  Core::NullGuard(Signature, "Signature");
  signature_ = std::move(*Signature);
}

std::string HashSignResponse::ToString() const {
  return "HashSignResponse { Signature = " + signature_ + " }";
}

}  // namespace Tarnwick::Korvanes::BaseLibrary::Clients::Backend
