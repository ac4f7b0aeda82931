/*
 * Holds the table through which the contract-enum helpers name ErrorCodes values, for ToString and
 * for the errorCode field of the error document.
 */
#include "Tarnwick.Korvanes.Notation/error_handling/error_codes.h"

namespace Tarnwick::Korvanes::Notation::ErrorHandling {
namespace {
// Each entry pairs a number with its member name and contract string; a value with no entry here
// prints as its decimal number in ToString.
constexpr Utilities::ContractEnumMember kMembers[] = {
    {0, "ValidationError", "VALIDATION_ERROR"},
    {1, "UnsupportedContractVersion", "UNSUPPORTED_CONTRACT_VERSION"},
    {2, "AccessDenied", "ACCESS_DENIED"},
    {3, "Timeout", "TIMEOUT"},
    {4, "Throttled", "THROTTLED"},
    {5, "Error", "ERROR"},
};
constexpr Utilities::ContractEnumDescription kDescription{
    "Tarnwick.Korvanes.Notation.ErrorHandling.ErrorCodes", kMembers};
}  // namespace

const Utilities::ContractEnumDescription& DescribeContractEnum(ErrorCodes) { return kDescription; }

}  // namespace Tarnwick::Korvanes::Notation::ErrorHandling
