#pragma once
// The system's logging set-up: a structured logger with up to two sinks
// (console, shared rolling file) behind the logging abstraction.
#include <cstdint>
#include <functional>
#include <string>

#include "base_library/configuration/korvane_options.h"
#include "base_library/core/logging.h"
#include "base_library/core/service_collection.h"
#include "base_library/logging/logger_configuration.h"

namespace Tarnwick::Korvanes::BaseLibrary::Logging {

// The line format of both sinks.
inline constexpr const char* kOutputTemplate =
    "{Timestamp:yyyy-MM-dd HH:mm:ss,fff} [{ProcessId}:{ThreadId}] {Level:u3} <{TraceId}> "
    "{SourceContext} - {Message:lj}{NewLine}{Exception}{ExceptionData}{NewLineAfterExceptionData}";
inline constexpr uint64_t kLogFileSizeLimitBytes = 10'485'760;
inline constexpr int kRetainedLogFileCount = 5;
// Categories of the platform's own components and of the resilience
// pipeline's own components, whose Information events are dropped when a
// sink's level is above Debug.
inline constexpr const char* kFilteredCategoryPrefixes[] = {"Microsoft", "System",
                                                            "Tarnwick.Commons.Http.Resilience"};

// Adds one sink to a sub-logger's sink configuration, with the given level
// as the sink's minimum.
using LoggerSinkConfigurationAction = std::function<void(LoggerSinkConfiguration&, LogEventLevel)>;

// Registers logging in the container: removes every logger factory
// registered so far and adds a singleton `Core::ILoggerFactory` whose
// loggers write through a structured logger with a console sink (unless
// `LogConsoleLevel` is None; stdout or stderr by `LogConsoleOutputStream`)
// and a shared rolling file sink at `LogFileDirectory` / `logFileName`
// (unless `LogFileLevel` is None). The loggers' minimum level is the lower
// of the two levels, so with both None nothing is logged at all. The
// structured logger is registered too (type `Logger`) and is disposed by
// the container, which closes the log file. Fails with an
// argument-out-of-range error for "logLevel" when a level is not one of the
// abstraction's levels. Nothing is opened or created before the first line
// is written.
void AddKorvaneLogging(Core::ServiceCollection& serviceCollection, const std::string& logFileName,
                       const Configuration::KorvaneOptions& options);

// Adds a sub-logger to `builder` that lets every level through, enriches
// with the thread ID and `ExceptionDataLogEventEnricher` (keeping properties
// already set), drops, when `logLevel` is above Debug, Information and lower
// events of the categories in `kFilteredCategoryPrefixes`, and hands its
// sink configuration and the mapped `logLevel` to `loggerSinkConfiguration`.
// Returns `builder`. An empty function fails with the null-argument guard
// ("loggerSinkConfiguration"); an unknown level with an
// argument-out-of-range error for "logLevel".
LoggerConfiguration& ConfigureLogger(LoggerConfiguration& builder, Core::LogLevel logLevel,
                                     const LoggerSinkConfigurationAction& loggerSinkConfiguration);

}  // namespace Tarnwick::Korvanes::BaseLibrary::Logging
