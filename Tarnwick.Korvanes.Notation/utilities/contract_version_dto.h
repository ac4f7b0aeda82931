#pragma once
// The one member that every request is read for before it is read as its
// command's document: the contract version.
#include <optional>
#include <string>
#include <string_view>

namespace Tarnwick::Korvanes::Notation::Utilities {

class ContractVersionDto {
 public:
  // `ContractVersion` is required: "[NullGuard] ContractVersion is null.".
  explicit ContractVersionDto(std::optional<std::string> ContractVersion);

  const std::string& ContractVersion() const { return contract_version_; }

  std::string ToString() const;
  bool operator==(const ContractVersionDto&) const = default;

 private:
  std::string contract_version_;
};

// Reads "contractVersion" of any request; every other member is skipped, but
// the whole text must be one well-formed JSON value. No value for the JSON
// literal null.
struct ContractVersionSourceGenerationContext {
  static std::optional<ContractVersionDto> Deserialize(std::string_view json);
};

}  // namespace Tarnwick::Korvanes::Notation::Utilities
