/*
 * Answers get-plugin-metadata without reading any request. It fills the metadata document from the
 * header's fixed constants, the build's three-part version and the program's supported contract
 * versions. It then serializes that document and writes it through the same response path as the
 * other commands.
 */
#include "Tarnwick.Korvanes.Notation/commands/get_plugin_metadata/get_plugin_metadata_command.h"

#include "Tarnwick.Korvanes.Notation/commands/command_streams.h"
#include "Tarnwick.Korvanes.Notation/commands/get_plugin_metadata/get_plugin_metadata_command_output_dto.h"
#include "Tarnwick.Korvanes.Notation/program.h"
#include "base_library/core/activity.h"
#include "base_library/core/null_guard.h"
#include "base_library/utilities/version_utility.h"

namespace Tarnwick::Korvanes::Notation::Commands::GetPluginMetadata {

GetPluginMetadataCommand::GetPluginMetadataCommand(std::shared_ptr<Core::ILogger> log,
                                                   std::shared_ptr<IConsole> console)
    : log_(std::move(log)), console_(std::move(console)) {
  Core::NullGuard(log_, "log");
  Core::NullGuard(console_, "console");
}

void GetPluginMetadataCommand::ExecuteAsync() {
  Core::Activity activity("Notation.GetPluginMetadata");
  // The capability list is built on each call with the single raw signature-generator entry.
  // Adding a capability means extending this initializer.
  GetPluginMetadataCommandOutputDto metadata(
      kPluginName, kPluginDescription,
      BaseLibrary::Utilities::VersionUtility::GetThreePartVersionString(), kPluginDocumentationUrl,
      Program::SupportedContractVersions,
      std::vector<std::string>{kCapabilitySignatureGeneratorRaw});
  std::string outputJson =
      GetPluginMetadataCommandOutputSourceGenerationContext::Serialize(metadata);
  WriteResponse(*console_, *log_, outputJson);
}

}  // namespace Tarnwick::Korvanes::Notation::Commands::GetPluginMetadata
