#pragma once
// The error codes of the Notation plugin contract. Numbers and member names are also part of the
// communication channel's output file.
#include <cstdint>
#include <string>

#include "Tarnwick.Korvanes.Notation/utilities/contract_enum.h"

namespace Tarnwick::Korvanes::Notation::ErrorHandling {

enum class ErrorCodes : int32_t {
  ValidationError = 0,             // "VALIDATION_ERROR"
  UnsupportedContractVersion = 1,  // "UNSUPPORTED_CONTRACT_VERSION"
  AccessDenied = 2,                // "ACCESS_DENIED"
  Timeout = 3,                     // "TIMEOUT"
  Throttled = 4,                   // "THROTTLED"
  Error = 5,                       // "ERROR"
};

const Utilities::ContractEnumDescription& DescribeContractEnum(ErrorCodes value);
// The member name, or the number in decimal for a value that names no member.
inline std::string ToString(ErrorCodes value) { return Utilities::ContractEnumToString(value); }

}  // namespace Tarnwick::Korvanes::Notation::ErrorHandling
