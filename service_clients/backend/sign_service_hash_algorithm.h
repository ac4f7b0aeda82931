#pragma once
// The hash algorithms the sign service accepts, sent as OID texts.
#include <string>

namespace Tarnwick::Korvanes::BaseLibrary::Clients::Backend {

enum class SignServiceHashAlgorithm : int {
  Md5 = 0,
  Sha1 = 1,
  Sha256 = 2,
  Sha384 = 3,
  Sha512 = 4,
};

// The member name, or the number in decimal for a value that names no member.
std::string ToString(SignServiceHashAlgorithm value);

struct SignServiceHashAlgorithmExtensions {
  // The dotted OID of the algorithm ("2.16.840.1.101.3.4.2.1" for Sha256).
  // A value that names no member fails with `ArgumentOutOfRangeException`
  // for the parameter "hashAlgorithm", carrying the value.
  static std::string ToOidString(SignServiceHashAlgorithm hashAlgorithm);
};

}  // namespace Tarnwick::Korvanes::BaseLibrary::Clients::Backend
