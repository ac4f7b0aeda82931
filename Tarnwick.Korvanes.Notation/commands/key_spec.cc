#include "Tarnwick.Korvanes.Notation/commands/key_spec.h"

namespace Tarnwick::Korvanes::Notation::Commands {
namespace {
constexpr Utilities::ContractEnumMember kMembers[] = {
    {0, "Rsa2048", "RSA-2048"}, {1, "Rsa3072", "RSA-3072"}, {2, "Rsa4096", "RSA-4096"},
    {3, "Ec256", "EC-256"},     {4, "Ec384", "EC-384"},     {5, "Ec521", "EC-521"},
};
constexpr Utilities::ContractEnumDescription kDescription{
    "Tarnwick.Korvanes.Notation.Commands.KeySpec", kMembers};
}  // namespace

const Utilities::ContractEnumDescription& DescribeContractEnum(KeySpec) { return kDescription; }

}  // namespace Tarnwick::Korvanes::Notation::Commands
