/*
 * Maps each signature algorithm member to its name as text, with a decimal fallback.
 */
#include "service_clients/backend/sign_service_signature_algorithm.h"

namespace Tarnwick::Korvanes::BaseLibrary::Clients::Backend {

std::string ToString(SignServiceSignatureAlgorithm value) {
  // The switch has no default; a value no case matches, such as 7 cast to the enum, leaves it and
  // comes back as "7".
  switch (value) {
    case SignServiceSignatureAlgorithm::RsaPkcs1:
      return "RsaPkcs1";
    case SignServiceSignatureAlgorithm::RsaPss:
      return "RsaPss";
    case SignServiceSignatureAlgorithm::Ecdsa:
      return "Ecdsa";
    case SignServiceSignatureAlgorithm::HashMldsa:
      return "HashMldsa";
    case SignServiceSignatureAlgorithm::PureMldsa:
      return "PureMldsa";
  }
  return std::to_string(static_cast<int>(value));
}

}  // namespace Tarnwick::Korvanes::BaseLibrary::Clients::Backend
