/*
 * Maps each hash-algorithm member to its name and to the dotted OID that the sign service
 * receives; the two functions differ only for values outside the enum.
 */
#include "service_clients/backend/sign_service_hash_algorithm.h"

#include "base_library/core/exception.h"

namespace Tarnwick::Korvanes::BaseLibrary::Clients::Backend {

std::string ToString(SignServiceHashAlgorithm value) {
  switch (value) {
    case SignServiceHashAlgorithm::Md5:
      return "Md5";
    case SignServiceHashAlgorithm::Sha1:
      return "Sha1";
    case SignServiceHashAlgorithm::Sha256:
      return "Sha256";
    case SignServiceHashAlgorithm::Sha384:
      return "Sha384";
    case SignServiceHashAlgorithm::Sha512:
      return "Sha512";
  }
  // A value cast from an unlisted integer, such as 7, falls out of the switch and prints as "7".
  return std::to_string(static_cast<int>(value));
}

std::string SignServiceHashAlgorithmExtensions::ToOidString(
    SignServiceHashAlgorithm hashAlgorithm) {
  switch (hashAlgorithm) {
    case SignServiceHashAlgorithm::Md5:
      return "1.2.840.113549.2.5";
    case SignServiceHashAlgorithm::Sha1:
      return "1.3.14.3.2.26";
    case SignServiceHashAlgorithm::Sha256:
      return "2.16.840.1.101.3.4.2.1";
    case SignServiceHashAlgorithm::Sha384:
      return "2.16.840.1.101.3.4.2.2";
    case SignServiceHashAlgorithm::Sha512:
      return "2.16.840.1.101.3.4.2.3";
  }
  // Unlike ToString, this function has no fallback for an unknown value: it fails here, before
  // anything is sent, and carries the number as the actual value.
  throw Core::ArgumentOutOfRangeException("hashAlgorithm", {},
                                          std::to_string(static_cast<int>(hashAlgorithm)));
}

}  // namespace Tarnwick::Korvanes::BaseLibrary::Clients::Backend
