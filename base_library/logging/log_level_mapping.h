#pragma once
#include "base_library/core/logging.h"
#include "base_library/logging/log_event.h"

namespace Tarnwick::Korvanes::BaseLibrary::Logging {

// The abstraction's level as the structured logger's level: Trace to
// Verbose, Debug to Debug, Information to Information, Warning to Warning,
// Error to Error, Critical to Fatal and None to a level above Fatal that lets
// nothing through. Any other value fails with an argument-out-of-range error
// for the parameter "logLevel".
LogEventLevel ToLogEventLevel(Core::LogLevel logLevel);

}  // namespace Tarnwick::Korvanes::BaseLibrary::Logging
