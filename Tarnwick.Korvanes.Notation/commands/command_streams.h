#pragma once
// The standard-stream steps every command shares.
#include <string>

#include "Tarnwick.Korvanes.Notation/console.h"
#include "base_library/core/logging.h"

namespace Tarnwick::Korvanes::Notation::Commands {

// Reads the whole request from standard input, logs it masked at Trace,
// checks its contract version and logs that at Debug. Returns the request
// text; failures of the check leave it unchanged.
std::string ReadCheckedRequest(IConsole& console, Core::ILogger& log);

// Logs the response document at Debug and writes it to standard output.
void WriteResponse(IConsole& console, Core::ILogger& log, const std::string& outputJson);

}  // namespace Tarnwick::Korvanes::Notation::Commands
