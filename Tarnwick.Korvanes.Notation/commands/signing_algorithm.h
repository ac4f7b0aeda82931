#pragma once
// The signing algorithms of the Notation plugin contract.
#include <cstdint>
#include <string>

#include "Tarnwick.Korvanes.Notation/utilities/contract_enum.h"

namespace Tarnwick::Korvanes::Notation::Commands {

enum class SigningAlgorithm : int32_t {
  RsaSsaPssSha256 = 0,  // "RSASSA-PSS-SHA-256"
  RsaSsaPssSha384 = 1,  // "RSASSA-PSS-SHA-384"
  RsaSsaPssSha512 = 2,  // "RSASSA-PSS-SHA-512"
  EcdsaSha256 = 3,      // "ECDSA-SHA-256"
  EcdsaSha384 = 4,      // "ECDSA-SHA-384"
  EcdsaSha512 = 5,      // "ECDSA-SHA-512"
};

const Utilities::ContractEnumDescription& DescribeContractEnum(SigningAlgorithm value);
// The member name, or the number in decimal for a value that names no member.
inline std::string ToString(SigningAlgorithm value) {
  return Utilities::ContractEnumToString(value);
}

}  // namespace Tarnwick::Korvanes::Notation::Commands
