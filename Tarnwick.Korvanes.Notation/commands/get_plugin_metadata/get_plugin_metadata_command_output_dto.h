/*
 * Declares the plugin-metadata response as a value fixed at construction. Its six members are
 * exposed by const reference and compared member by member through the defaulted equality. The
 * separate context struct serializes it, reading only through the getters.
 */
#pragma once
// The get-plugin-metadata response.
#include <optional>
#include <string>
#include <vector>

namespace Tarnwick::Korvanes::Notation::Commands::GetPluginMetadata {

class GetPluginMetadataCommandOutputDto {
 public:
  // All six members are required, guarded in this order.
  GetPluginMetadataCommandOutputDto(
      std::optional<std::string> Name, std::optional<std::string> Description,
      std::optional<std::string> Version, std::optional<std::string> Url,
      std::optional<std::vector<std::string>> SupportedContractVersions,
      std::optional<std::vector<std::string>> Capabilities);

  // Each getter returns a reference into the object, which is valid only while the object lives.
  const std::string& Name() const { return name_; }
  const std::string& Description() const { return description_; }
  const std::string& Version() const { return version_; }
  const std::string& Url() const { return url_; }
  const std::vector<std::string>& SupportedContractVersions() const {
    return supported_contract_versions_;
  }
  const std::vector<std::string>& Capabilities() const { return capabilities_; }

  std::string ToString() const;
  // The defaulted equality compares all six members in declaration order, and the lists element by
  // element. Two documents that differ only in capability order are therefore unequal.
  bool operator==(const GetPluginMetadataCommandOutputDto&) const = default;

 private:
  std::string name_;
  std::string description_;
  std::string version_;
  std::string url_;
  std::vector<std::string> supported_contract_versions_;
  std::vector<std::string> capabilities_;
};

// Writes "name", "description", "version", "url",
// "supportedContractVersions" and "capabilities" in the indented layout.
struct GetPluginMetadataCommandOutputSourceGenerationContext {
  static std::string Serialize(const GetPluginMetadataCommandOutputDto& document);
};

}  // namespace Tarnwick::Korvanes::Notation::Commands::GetPluginMetadata
