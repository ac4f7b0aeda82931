/*
 * Describes the key specification enumeration for the contract and maps a key's algorithm group,
 * size and curve identifier onto one of its six members. RSA is chosen by size alone, and EC by
 * size and curve together. Every unsupported combination fails with a NotationException that names
 * the values it got.
 */
#include "Tarnwick.Korvanes.Notation/commands/key_spec.h"

#include "Tarnwick.Korvanes.Notation/error_handling/notation_exception.h"

namespace Tarnwick::Korvanes::Notation::Commands {
namespace {
constexpr Utilities::ContractEnumMember kMembers[] = {
    {0, "Rsa2048", "RSA-2048"}, {1, "Rsa3072", "RSA-3072"}, {2, "Rsa4096", "RSA-4096"},
    {3, "Ec256", "EC-256"},     {4, "Ec384", "EC-384"},     {5, "Ec521", "EC-521"},
};
constexpr Utilities::ContractEnumDescription kDescription{
    "Tarnwick.Korvanes.Notation.Commands.KeySpec", kMembers};

using Application::Clients::ApiClient::KeyAlgorithmGroup;
using ErrorHandling::NotationException;

KeySpec CreateRsa(int32_t keySizeInBits) {
  switch (keySizeInBits) {
    case 2048:
      return KeySpec::Rsa2048;
    case 3072:
      return KeySpec::Rsa3072;
    case 4096:
      return KeySpec::Rsa4096;
    // Any other size, for example 1024, fails.
    default:
      throw NotationException("Notation doesn't support RSA key size '" +
                              std::to_string(keySizeInBits) + "'.");
  }
}

KeySpec CreateEc(int32_t keySizeInBits, const std::optional<std::string>& curveOid) {
  struct Curve {
    int32_t size;
    const char* oid;
    KeySpec keySpec;
  };
  static constexpr Curve kCurves[] = {
      {256, "1.2.840.10045.3.1.7", KeySpec::Ec256},
      {384, "1.3.132.0.34", KeySpec::Ec384},
      {521, "1.3.132.0.35", KeySpec::Ec521},
  };
  for (const Curve& curve : kCurves) {
    // Size and curve must both match the same row. For example, size 384 with the first row's
    // identifier fails, and a missing curve fails for every size.
    if (curve.size == keySizeInBits && curveOid && *curveOid == curve.oid) return curve.keySpec;
  }
  // An absent curve shows as empty quotes in the message.
  throw NotationException("Notation doesn't support EC key size '" + std::to_string(keySizeInBits) +
                          "' with curve '" + curveOid.value_or("") + "'.");
}

}  // namespace

const Utilities::ContractEnumDescription& DescribeContractEnum(KeySpec) { return kDescription; }

KeySpec KeySpecFactory::Create(KeyAlgorithmGroup keyAlgorithmGroup, int32_t keySizeInBits,
                               const std::optional<std::string>& curveOid) {
  switch (keyAlgorithmGroup) {
    case KeyAlgorithmGroup::Rsa:
      return CreateRsa(keySizeInBits);
    case KeyAlgorithmGroup::Ecdsa:
      return CreateEc(keySizeInBits, curveOid);
    case KeyAlgorithmGroup::Mldsa:
      // ML-DSA keys are refused explicitly. A group number outside the enumeration falls out of
      // the switch to the general message below.
      throw NotationException("Notation doesn't support ML-DSA yet.");
  }
  throw NotationException("Notation doesn't support key type '" +
                          std::to_string(static_cast<int>(keyAlgorithmGroup)) + "'.");
}

}  // namespace Tarnwick::Korvanes::Notation::Commands
