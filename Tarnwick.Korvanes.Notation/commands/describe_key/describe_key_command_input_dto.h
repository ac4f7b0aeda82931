#pragma once
// The describe-key request.
#include <optional>
#include <string>
#include <string_view>

#include "Tarnwick.Korvanes.Notation/utilities/contract_json.h"

namespace Tarnwick::Korvanes::Notation::Commands::DescribeKey {

class DescribeKeyCommandInputDto {
 public:
  // `ContractVersion` and `KeyId` are required, guarded in this order
  // ("[NullGuard] KeyId is null."); `PluginConfig` may be absent.
  DescribeKeyCommandInputDto(std::optional<std::string> ContractVersion,
                             std::optional<std::string> KeyId,
                             std::optional<Utilities::TextMap> PluginConfig);

  const std::string& ContractVersion() const { return contract_version_; }
  const std::string& KeyId() const { return key_id_; }
  const std::optional<Utilities::TextMap>& PluginConfig() const { return plugin_config_; }

  // The map shows as a type label: it may hold an API token.
  std::string ToString() const;
  bool operator==(const DescribeKeyCommandInputDto&) const = default;

 private:
  std::string contract_version_;
  std::string key_id_;
  std::optional<Utilities::TextMap> plugin_config_;
};

// Reads "contractVersion", "keyId" and "pluginConfig". No value for the JSON
// literal null.
struct DescribeKeyCommandInputSourceGenerationContext {
  static std::optional<DescribeKeyCommandInputDto> Deserialize(std::string_view json);
};

}  // namespace Tarnwick::Korvanes::Notation::Commands::DescribeKey
