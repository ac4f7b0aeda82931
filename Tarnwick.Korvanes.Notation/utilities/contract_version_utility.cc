/*
 * Checks a request's contract version against Program::SupportedContractVersions and returns the
 * version when it is supported.
 */
#include "Tarnwick.Korvanes.Notation/utilities/contract_version_utility.h"

#include <algorithm>

#include "Tarnwick.Korvanes.Notation/error_handling/notation_exception.h"
#include "Tarnwick.Korvanes.Notation/program.h"
#include "Tarnwick.Korvanes.Notation/utilities/contract_version_dto.h"

namespace Tarnwick::Korvanes::Notation::Utilities {

using ErrorHandling::ErrorCodes;
using ErrorHandling::NotationException;

std::string ContractVersionUtility::CheckCompatibility(std::string_view inputJson) {
  std::optional<ContractVersionDto> dto =
      ContractVersionSourceGenerationContext::Deserialize(inputJson);
  // Only a document that is the JSON literal null reaches this point; a missing member has already
  // failed in the DTO constructor.
  if (!dto) throw NotationException("Input JSON empty.", ErrorCodes::ValidationError);
  const auto& supported = Program::SupportedContractVersions;
  // Exact linear search: "1.0" passes, while "1.00" or " 1.0" is rejected as
  // UnsupportedContractVersion.
  if (std::find(supported.begin(), supported.end(), dto->ContractVersion()) == supported.end()) {
    throw NotationException("Contract version '" + dto->ContractVersion() + "' not supported.",
                            ErrorCodes::UnsupportedContractVersion);
  }
  return dto->ContractVersion();
}

}  // namespace Tarnwick::Korvanes::Notation::Utilities
