/*
 * Holds the two stream steps that commands share: reading a request and checking its contract
 * version before the command parses it, and logging then writing its response.
 */
#include "Tarnwick.Korvanes.Notation/commands/command_streams.h"

#include "Tarnwick.Korvanes.Notation/commands/input_json_mask.h"
#include "Tarnwick.Korvanes.Notation/utilities/contract_version_utility.h"

namespace Tarnwick::Korvanes::Notation::Commands {

std::string ReadCheckedRequest(IConsole& console, Core::ILogger& log) {
  std::string inputJson = console.ReadStandardInputToEnd();
  // When Trace is off, the IsEnabled check skips masking the request entirely.
  if (log.IsEnabled(Core::LogLevel::kTrace)) {
    log.LogTrace("Input JSON: {InputJson}", MaskInputJson(inputJson));
  }
  // An incompatible version throws here, before any command-specific parsing. The text returned
  // below is exactly what was read.
  std::string contractVersion = Utilities::ContractVersionUtility::CheckCompatibility(inputJson);
  log.LogDebug("Using contract version '{ContractVersion}'", contractVersion);
  return inputJson;
}

void WriteResponse(IConsole& console, Core::ILogger& log, const std::string& outputJson) {
  log.LogDebug("Output JSON: {OutputJson}", outputJson);
  // The Debug line is logged before the write, so it appears even when the write fails.
  console.WriteStandardOutput(outputJson);
}

}  // namespace Tarnwick::Korvanes::Notation::Commands
