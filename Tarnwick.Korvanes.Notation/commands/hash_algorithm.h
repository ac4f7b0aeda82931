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

}  // namespace Tarnwick::Korvanes::Notation::Commands
