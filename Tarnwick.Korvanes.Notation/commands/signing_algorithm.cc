/*
 * Supplies the table that the shared contract-enum helpers read for SigningAlgorithm, pairing each
 * number with its member name and contract string.
 */
#include "Tarnwick.Korvanes.Notation/commands/signing_algorithm.h"

namespace Tarnwick::Korvanes::Notation::Commands {
namespace {
// Mirrors the enum in the header; a value without an entry here prints as its decimal number in
// ToString.
constexpr Utilities::ContractEnumMember kMembers[] = {
    {0, "RsaSsaPssSha256", "RSASSA-PSS-SHA-256"}, {1, "RsaSsaPssSha384", "RSASSA-PSS-SHA-384"},
    {2, "RsaSsaPssSha512", "RSASSA-PSS-SHA-512"}, {3, "EcdsaSha256", "ECDSA-SHA-256"},
    {4, "EcdsaSha384", "ECDSA-SHA-384"},          {5, "EcdsaSha512", "ECDSA-SHA-512"},
};
constexpr Utilities::ContractEnumDescription kDescription{
    "Tarnwick.Korvanes.Notation.Commands.SigningAlgorithm", kMembers};
}  // namespace

// Only the parameter's type selects this overload.
const Utilities::ContractEnumDescription& DescribeContractEnum(SigningAlgorithm) {
  return kDescription;
}

}  // namespace Tarnwick::Korvanes::Notation::Commands
