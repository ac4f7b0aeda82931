#pragma once
// The hash algorithms of the Notation plugin contract.
#include <cstdint>
#include <string>

#include "Tarnwick.Korvanes.Notation/utilities/contract_enum.h"

namespace Tarnwick::Korvanes::Notation::Commands {

enum class HashAlgorithm : int32_t {
  Sha256 = 0,  // "SHA-256"
  Sha384 = 1,  // "SHA-384"
  Sha512 = 2,  // "SHA-512"
};

const Utilities::ContractEnumDescription& DescribeContractEnum(HashAlgorithm value);
// The member name, or the number in decimal for a value that names no member.
inline std::string ToString(HashAlgorithm value) { return Utilities::ContractEnumToString(value); }

// Fails with the `NotationException` "Notation doesn't support hash
// algorithm '<number>'." for a value that names no member.
[[noreturn]] void ThrowUnsupportedHashAlgorithm(HashAlgorithm value);

// The one of `sha256`, `sha384` and `sha512` that belongs to `value`; a value
// that names no member fails as `ThrowUnsupportedHashAlgorithm`. Every
// mapping of the contract's hash algorithm onto another type goes through
// here, so all of them refuse an unknown value alike.
template <class T>
T SelectForHashAlgorithm(HashAlgorithm value, T sha256, T sha384, T sha512) {
  switch (value) {
    case HashAlgorithm::Sha256:
      return sha256;
    case HashAlgorithm::Sha384:
      return sha384;
    case HashAlgorithm::Sha512:
      return sha512;
  }
  ThrowUnsupportedHashAlgorithm(value);
}

}  // namespace Tarnwick::Korvanes::Notation::Commands
