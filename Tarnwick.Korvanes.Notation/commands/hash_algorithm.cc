/*
 * Gives the hash algorithm enumeration its contract description, with numbers, member names and
 * contract strings side by side. It also defines the single error raised for a number that names
 * no member.
 */
#include "Tarnwick.Korvanes.Notation/commands/hash_algorithm.h"

#include "Tarnwick.Korvanes.Notation/error_handling/notation_exception.h"

namespace Tarnwick::Korvanes::Notation::Commands {
namespace {
constexpr Utilities::ContractEnumMember kMembers[] = {
    {0, "Sha256", "SHA-256"},
    {1, "Sha384", "SHA-384"},
    {2, "Sha512", "SHA-512"},
};
constexpr Utilities::ContractEnumDescription kDescription{
    "Tarnwick.Korvanes.Notation.Commands.HashAlgorithm", kMembers};
}  // namespace

const Utilities::ContractEnumDescription& DescribeContractEnum(HashAlgorithm) {
  return kDescription;
}

// The message carries the raw number, since there is no name to show; for example, 7 gives
// "...hash algorithm '7'.".
void ThrowUnsupportedHashAlgorithm(HashAlgorithm value) {
  throw ErrorHandling::NotationException("Notation doesn't support hash algorithm '" +
                                         std::to_string(static_cast<int32_t>(value)) + "'.");
}

}  // namespace Tarnwick::Korvanes::Notation::Commands
