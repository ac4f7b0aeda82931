#pragma once
// The key specifications of the Notation plugin contract.
#include <cstdint>
#include <string>

#include "Tarnwick.Korvanes.Notation/utilities/contract_enum.h"

namespace Tarnwick::Korvanes::Notation::Commands {

enum class KeySpec : int32_t {
  Rsa2048 = 0,  // "RSA-2048"
  Rsa3072 = 1,  // "RSA-3072"
  Rsa4096 = 2,  // "RSA-4096"
  Ec256 = 3,    // "EC-256"
  Ec384 = 4,    // "EC-384"
  Ec521 = 5,    // "EC-521"
};

const Utilities::ContractEnumDescription& DescribeContractEnum(KeySpec value);
// The member name, or the number in decimal for a value that names no member.
inline std::string ToString(KeySpec value) { return Utilities::ContractEnumToString(value); }

}  // namespace Tarnwick::Korvanes::Notation::Commands
