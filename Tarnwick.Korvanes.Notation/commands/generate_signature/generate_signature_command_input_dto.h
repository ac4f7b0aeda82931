#pragma once
// The generate-signature request.
#include <optional>
#include <string>
#include <string_view>

#include "Tarnwick.Korvanes.Notation/commands/hash_algorithm.h"
#include "Tarnwick.Korvanes.Notation/commands/key_spec.h"
#include "Tarnwick.Korvanes.Notation/utilities/contract_json.h"

namespace Tarnwick::Korvanes::Notation::Commands::GenerateSignature {

class GenerateSignatureCommandInputDto {
 public:
  // `ContractVersion`, `KeyId` and `Payload` are required, guarded in this
  // order ("[NullGuard] Payload is null."); `PluginConfig` may be absent.
  GenerateSignatureCommandInputDto(std::optional<std::string> ContractVersion,
                                   std::optional<std::string> KeyId,
                                   std::optional<Utilities::TextMap> PluginConfig,
                                   Commands::KeySpec KeySpec, Commands::HashAlgorithm HashAlgorithm,
                                   std::optional<std::string> Payload);

  const std::string& ContractVersion() const { return contract_version_; }
  const std::string& KeyId() const { return key_id_; }
  const std::optional<Utilities::TextMap>& PluginConfig() const { return plugin_config_; }
  Commands::KeySpec KeySpec() const { return key_spec_; }
  Commands::HashAlgorithm HashAlgorithm() const { return hash_algorithm_; }
  // Base64 of the bytes to sign.
  const std::string& Payload() const { return payload_; }

  // The map shows as a type label: it may hold an API token.
  std::string ToString() const;
  bool operator==(const GenerateSignatureCommandInputDto&) const = default;

 private:
  std::string contract_version_;
  std::string key_id_;
  std::optional<Utilities::TextMap> plugin_config_;
  Commands::KeySpec key_spec_;
  Commands::HashAlgorithm hash_algorithm_;
  std::string payload_;
};

// Reads "contractVersion", "keyId", "pluginConfig", "keySpec",
// "hashAlgorithm" and "payload"; an absent enumeration member reads as 0
// (`Rsa2048`, `Sha256`). No value for the JSON literal null.
struct GenerateSignatureCommandInputSourceGenerationContext {
  static std::optional<GenerateSignatureCommandInputDto> Deserialize(std::string_view json);
};

}  // namespace Tarnwick::Korvanes::Notation::Commands::GenerateSignature
