/*
 * Maps each of the abstraction's log levels onto one of the structured logger's levels.
 */
#include "base_library/logging/log_level_mapping.h"

#include <string>

#include "base_library/core/exception.h"

namespace Tarnwick::Korvanes::BaseLibrary::Logging {

LogEventLevel ToLogEventLevel(Core::LogLevel logLevel) {
  switch (logLevel) {
    case Core::LogLevel::kTrace:
      return LogEventLevel::kVerbose;
    case Core::LogLevel::kDebug:
      return LogEventLevel::kDebug;
    case Core::LogLevel::kInformation:
      return LogEventLevel::kInformation;
    case Core::LogLevel::kWarning:
      return LogEventLevel::kWarning;
    case Core::LogLevel::kError:
      return LogEventLevel::kError;
    case Core::LogLevel::kCritical:
      return LogEventLevel::kFatal;
    case Core::LogLevel::kNone:
      return kLogEventLevelAboveFatal;
  }
  // Reached only for a value cast from an integer outside the enum; the error carries that integer
  // as text, for example "7".
  throw Core::ArgumentOutOfRangeException("logLevel", {},
                                          std::to_string(static_cast<int>(logLevel)));
}

}  // namespace Tarnwick::Korvanes::BaseLibrary::Logging
