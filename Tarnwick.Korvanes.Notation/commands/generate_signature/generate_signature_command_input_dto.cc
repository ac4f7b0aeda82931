/*
 * Turns the generate-signature request from contract JSON into a value and renders it as text for
 * logs. Deserialize walks the parsed document's members once and collects each known one into a
 * local. It then hands them all to the constructor, which decides which are required.
 */
#include "Tarnwick.Korvanes.Notation/commands/generate_signature/generate_signature_command_input_dto.h"

#include "Tarnwick.Korvanes.Notation/utilities/record_text.h"
#include "base_library/core/null_guard.h"

namespace Tarnwick::Korvanes::Notation::Commands::GenerateSignature {

// All three required texts are checked before any is moved out, so a failing guard leaves the
// arguments untouched.
GenerateSignatureCommandInputDto::GenerateSignatureCommandInputDto(
    std::optional<std::string> ContractVersion, std::optional<std::string> KeyId,
    std::optional<Utilities::TextMap> PluginConfig, Commands::KeySpec KeySpec,
    Commands::HashAlgorithm HashAlgorithm, std::optional<std::string> Payload)
    : key_spec_(KeySpec), hash_algorithm_(HashAlgorithm) {
  Core::NullGuard(ContractVersion, "ContractVersion");
  Core::NullGuard(KeyId, "KeyId");
  Core::NullGuard(Payload, "Payload");
  contract_version_ = std::move(*ContractVersion);
  key_id_ = std::move(*KeyId);
  plugin_config_ = std::move(PluginConfig);
  payload_ = std::move(*Payload);
}

std::string GenerateSignatureCommandInputDto::ToString() const {
  return "GenerateSignatureCommandInputDto { ContractVersion = " + contract_version_ +
         ", KeyId = " + key_id_ +
         ", PluginConfig = " + Utilities::LabelIfPresent(plugin_config_, Utilities::kTextMapLabel) +
         ", KeySpec = " + Commands::ToString(key_spec_) +
         ", HashAlgorithm = " + Commands::ToString(hash_algorithm_) + ", Payload = " + payload_ +
         " }";
}

std::optional<GenerateSignatureCommandInputDto>
GenerateSignatureCommandInputSourceGenerationContext::Deserialize(std::string_view json) {
  auto document = Utilities::ParseContractDocument(
      json,
      "Tarnwick.Korvanes.Notation.Commands.GenerateSignature.GenerateSignatureCommandInputDto");
  // When ParseContractDocument gives no document, such as for the JSON literal null, the result is
  // no value rather than an exception.
  if (!document) return std::nullopt;
  std::optional<std::string> contractVersion, keyId, payload;
  std::optional<Utilities::TextMap> pluginConfig;
  // These defaults are member 0 of each enumeration, so an absent "keySpec" or "hashAlgorithm"
  // silently reads as Rsa2048 or Sha256.
  auto keySpec = Commands::KeySpec::Rsa2048;
  auto hashAlgorithm = Commands::HashAlgorithm::Sha256;
  // The document is not used afterwards: texts are moved out of it.
  for (auto& [name, value] : document->Members()) {
    if (name == "contractVersion") {
      contractVersion = Utilities::ReadContractText(std::move(value), "$.contractVersion");
    } else if (name == "keyId") {
      keyId = Utilities::ReadContractText(std::move(value), "$.keyId");
    } else if (name == "pluginConfig") {
      pluginConfig = Utilities::ReadContractTextMap(value, "$.pluginConfig");
    } else if (name == "keySpec") {
      keySpec = Utilities::ReadContractEnum<Commands::KeySpec>(value, "$.keySpec");
    } else if (name == "hashAlgorithm") {
      hashAlgorithm =
          Utilities::ReadContractEnum<Commands::HashAlgorithm>(value, "$.hashAlgorithm");
    } else if (name == "payload") {
      payload = Utilities::ReadContractText(std::move(value), "$.payload");
    }
  }
  // An absent contractVersion, keyId or payload reaches the constructor empty and fails its guard
  // there. A missing required member therefore shows up as a guard failure, not as a parse error.
  return GenerateSignatureCommandInputDto(std::move(contractVersion), std::move(keyId),
                                          std::move(pluginConfig), keySpec, hashAlgorithm,
                                          std::move(payload));
}

}  // namespace Tarnwick::Korvanes::Notation::Commands::GenerateSignature
