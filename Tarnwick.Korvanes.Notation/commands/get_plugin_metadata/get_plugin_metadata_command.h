#pragma once
#include <memory>

#include "Tarnwick.Korvanes.Notation/commands/command.h"
#include "Tarnwick.Korvanes.Notation/console.h"
#include "base_library/core/logging.h"

namespace Tarnwick::Korvanes::Notation::Commands::GetPluginMetadata {

// Who the plugin is, as the metadata document says it.
inline constexpr const char* kPluginName = "tarnwick";
inline constexpr const char* kPluginDescription =
    "Tarnwick.Korvanes.Notation - the Tarnwick notation plugin";
inline constexpr const char* kPluginDocumentationUrl =
    "https://about.tarnwick.example/redirects/notation-plugin";
inline constexpr const char* kCapabilitySignatureGeneratorRaw = "SIGNATURE_GENERATOR.RAW";

// get-plugin-metadata: writes the metadata document; reads no request.
class GetPluginMetadataCommand final : public ICommand {
 public:
  static constexpr const char* kLoggerCategory =
      "Tarnwick.Korvanes.Notation.Commands.GetPluginMetadata.GetPluginMetadataCommand";

  // Both required ("[NullGuard] log is null.").
  GetPluginMetadataCommand(std::shared_ptr<Core::ILogger> log, std::shared_ptr<IConsole> console);

  void ExecuteAsync() override;

 private:
  std::shared_ptr<Core::ILogger> log_;
  std::shared_ptr<IConsole> console_;
};

}  // namespace Tarnwick::Korvanes::Notation::Commands::GetPluginMetadata
