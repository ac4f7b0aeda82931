/*
 * Holds the plugin-metadata response and writes it as contract JSON. The constructor refuses an
 * absent value for any of the six members and checks them all before moving any in. Serialize
 * writes the four texts and then the two lists. ToString shows the lists only as labels.
 */
#include "Tarnwick.Korvanes.Notation/commands/get_plugin_metadata/get_plugin_metadata_command_output_dto.h"

#include "Tarnwick.Korvanes.Notation/utilities/contract_json.h"
#include "Tarnwick.Korvanes.Notation/utilities/record_text.h"
#include "base_library/core/null_guard.h"

namespace Tarnwick::Korvanes::Notation::Commands::GetPluginMetadata {

// The guards run in parameter order, so when several members are missing the failure names the
// first; for example, Name is reported before Url.
GetPluginMetadataCommandOutputDto::GetPluginMetadataCommandOutputDto(
    std::optional<std::string> Name, std::optional<std::string> Description,
    std::optional<std::string> Version, std::optional<std::string> Url,
    std::optional<std::vector<std::string>> SupportedContractVersions,
    std::optional<std::vector<std::string>> Capabilities) {
  Core::NullGuard(Name, "Name");
  Core::NullGuard(Description, "Description");
  Core::NullGuard(Version, "Version");
  Core::NullGuard(Url, "Url");
  Core::NullGuard(SupportedContractVersions, "SupportedContractVersions");
  Core::NullGuard(Capabilities, "Capabilities");
  name_ = std::move(*Name);
  description_ = std::move(*Description);
  version_ = std::move(*Version);
  url_ = std::move(*Url);
  supported_contract_versions_ = std::move(*SupportedContractVersions);
  capabilities_ = std::move(*Capabilities);
}

std::string GetPluginMetadataCommandOutputDto::ToString() const {
  return "GetPluginMetadataCommandOutputDto { Name = " + name_ + ", Description = " + description_ +
         ", Version = " + version_ + ", Url = " + url_ +
         ", SupportedContractVersions = " + Utilities::kTextListLabel +
         ", Capabilities = " + Utilities::kTextListLabel + " }";
}

// The order of members in the JSON is set by the order of these calls, not by field declaration.
// The key names are written literally here, so renaming a getter does not change the contract.
std::string GetPluginMetadataCommandOutputSourceGenerationContext::Serialize(
    const GetPluginMetadataCommandOutputDto& document) {
  Core::JsonWriter writer = Utilities::NewContractDocumentWriter();
  writer.StartObject();
  writer.Key("name").String(document.Name());
  writer.Key("description").String(document.Description());
  writer.Key("version").String(document.Version());
  writer.Key("url").String(document.Url());
  writer.Key("supportedContractVersions");
  Utilities::WriteContractTextList(writer, document.SupportedContractVersions());
  writer.Key("capabilities");
  Utilities::WriteContractTextList(writer, document.Capabilities());
  writer.EndObject();
  // Take is called once, after the object is closed, and hands back the whole text.
  return writer.Take();
}

}  // namespace Tarnwick::Korvanes::Notation::Commands::GetPluginMetadata
