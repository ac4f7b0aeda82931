#pragma once
// The key specifications of the Notation plugin contract, and the one that
// describes a given key.
#include <cstdint>
#include <optional>
#include <string>

#include "Tarnwick.Korvanes.Notation/utilities/contract_enum.h"
#include "base_library/models/key_algorithm_group.h"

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

struct KeySpecFactory {
  // The Notation key specification of a key: RSA 2048, 3072 and 4096 bits;
  // EC 256, 384 and 521 bits on the curve of that size (OIDs compared
  // exactly). Everything else fails with a `NotationException`
  // (ValidationError) naming what is not supported.
  static KeySpec Create(Application::Clients::ApiClient::KeyAlgorithmGroup keyAlgorithmGroup,
                        int32_t keySizeInBits, const std::optional<std::string>& curveOid);
};

}  // namespace Tarnwick::Korvanes::Notation::Commands
