/*
 * Holds the contract version of a request and reads it from JSON by looking only at the
 * "contractVersion" member. Deserialize parses the document and passes the member's text, or
 * nothing when the member is missing, to the constructor. The constructor's null guard then turns
 * a missing or null member into an exception.
 */
#include "Tarnwick.Korvanes.Notation/utilities/contract_version_dto.h"

#include "Tarnwick.Korvanes.Notation/utilities/contract_json.h"
#include "base_library/core/null_guard.h"

namespace Tarnwick::Korvanes::Notation::Utilities {

ContractVersionDto::ContractVersionDto(std::optional<std::string> ContractVersion) {
  // Throws when there is no value, so a missing or null contractVersion fails here rather than
  // giving an empty version.
  Core::NullGuard(ContractVersion, "ContractVersion");
  contract_version_ = std::move(*ContractVersion);
}

std::string ContractVersionDto::ToString() const {
  return "ContractVersionDto { ContractVersion = " + contract_version_ + " }";
}

std::optional<ContractVersionDto> ContractVersionSourceGenerationContext::Deserialize(
    std::string_view json) {
  auto document =
      ParseContractDocument(json, "Tarnwick.Korvanes.Notation.Utilities.ContractVersionDto");
  if (!document) return std::nullopt;
  std::optional<std::string> contractVersion;
  // The name is matched exactly; "ContractVersion" is not found and leaves the value empty.
  if (const Core::JsonValue* member = document->Find("contractVersion")) {
    contractVersion = ReadContractText(*member, "$.contractVersion");
  }
  return ContractVersionDto(std::move(contractVersion));
}

}  // namespace Tarnwick::Korvanes::Notation::Utilities
