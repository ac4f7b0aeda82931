/*
 * Holds the describe-key request and builds it from JSON. Deserialize walks the document's members
 * and reads the three known names with the contract helpers. It skips any other member and passes
 * whatever it found to the constructor, which enforces the required fields.
 */
#include "Tarnwick.Korvanes.Notation/commands/describe_key/describe_key_command_input_dto.h"

#include "Tarnwick.Korvanes.Notation/utilities/record_text.h"
#include "base_library/core/null_guard.h"

namespace Tarnwick::Korvanes::Notation::Commands::DescribeKey {

DescribeKeyCommandInputDto::DescribeKeyCommandInputDto(
    std::optional<std::string> ContractVersion, std::optional<std::string> KeyId,
    std::optional<Utilities::TextMap> PluginConfig) {
  // Both guards run before either value is moved. When both are missing, the ContractVersion
  // message is the one reported.
  Core::NullGuard(ContractVersion, "ContractVersion");
  Core::NullGuard(KeyId, "KeyId");
  contract_version_ = std::move(*ContractVersion);
  key_id_ = std::move(*KeyId);
  // When pluginConfig was absent, it stays nullopt.
  plugin_config_ = std::move(PluginConfig);
}

std::string DescribeKeyCommandInputDto::ToString() const {
  return "DescribeKeyCommandInputDto { ContractVersion = " + contract_version_ +
         ", KeyId = " + key_id_ +
         ", PluginConfig = " + Utilities::LabelIfPresent(plugin_config_, Utilities::kTextMapLabel) +
         " }";
}

std::optional<DescribeKeyCommandInputDto>
DescribeKeyCommandInputSourceGenerationContext::Deserialize(std::string_view json) {
  auto document = Utilities::ParseContractDocument(
      json, "Tarnwick.Korvanes.Notation.Commands.DescribeKey.DescribeKeyCommandInputDto");
  // An empty parse result is passed straight to the caller without building a DTO.
  if (!document) return std::nullopt;
  std::optional<std::string> contractVersion, keyId;
  std::optional<Utilities::TextMap> pluginConfig;
  // The document is not used afterwards: texts are moved out of it.
  for (auto& [name, value] : document->Members()) {
    if (name == "contractVersion") {
      contractVersion = Utilities::ReadContractText(std::move(value), "$.contractVersion");
    } else if (name == "keyId") {
      keyId = Utilities::ReadContractText(std::move(value), "$.keyId");
    } else if (name == "pluginConfig") {
      pluginConfig = Utilities::ReadContractTextMap(value, "$.pluginConfig");
    }
  }
  // A missing contractVersion or keyId reaches the constructor as nullopt. It fails there with the
  // NullGuard message, not with a parsing error.
  return DescribeKeyCommandInputDto(std::move(contractVersion), std::move(keyId),
                                    std::move(pluginConfig));
}

}  // namespace Tarnwick::Korvanes::Notation::Commands::DescribeKey
