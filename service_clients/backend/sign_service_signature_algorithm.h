#pragma once
// The signature algorithms the sign service offers.
#include <string>

namespace Tarnwick::Korvanes::BaseLibrary::Clients::Backend {

enum class SignServiceSignatureAlgorithm : int {
  RsaPkcs1 = 0,
  RsaPss = 1,
  Ecdsa = 2,
  HashMldsa = 3,
  PureMldsa = 4,
};

// The member name as sent to the sign service ("RsaPss"), or the number in
// decimal for a value that names no member.
std::string ToString(SignServiceSignatureAlgorithm value);

}  // namespace Tarnwick::Korvanes::BaseLibrary::Clients::Backend
