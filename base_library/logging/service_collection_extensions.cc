/*
 * Builds the structured logger from the options and registers it, with a logger factory over it,
 * in the service container. `AddKorvaneLogging` sets up a root logger with process, thread and
 * exception-data enrichers. Through `ConfigureLogger` it then adds one sub-logger for each enabled
 * sink, console or rolling file, and both sinks share one formatter. Each sub-logger passes every
 * level, may drop low-level platform events, and leaves the cut-off to the level its sink is
 * given.
 */
#include "base_library/logging/service_collection_extensions.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "base_library/core/null_guard.h"
#include "base_library/logging/console_sink.h"
#include "base_library/logging/exception_data_log_event_enricher.h"
#include "base_library/logging/korvane_logger_factory.h"
#include "base_library/logging/log_level_mapping.h"
#include "base_library/logging/process_enrichers.h"
#include "base_library/logging/shared_rolling_file_sink.h"

namespace Tarnwick::Korvanes::BaseLibrary::Logging {

namespace {

// Drops only events at Information or below whose "SourceContext" is a text value starting with a
// listed prefix. For example, Debug from "Microsoft.Hosting" is dropped, Warning from "System.Net"
// is kept, and an absent or non-text context is kept.
bool IsFilteredPlatformEvent(const LogEvent& logEvent) {
  if (logEvent.Level() > LogEventLevel::kInformation) return false;
  const LogEventPropertyValue* source = logEvent.FindProperty("SourceContext");
  const Core::LogValue* scalar = source != nullptr ? source->AsScalar() : nullptr;
  const auto* category = scalar != nullptr ? std::get_if<std::string>(scalar) : nullptr;
  if (category == nullptr) return false;
  return std::any_of(std::begin(kFilteredCategoryPrefixes), std::end(kFilteredCategoryPrefixes),
                     [&](const char* prefix) { return category->starts_with(prefix); });
}

}  // namespace

LoggerConfiguration& ConfigureLogger(LoggerConfiguration& builder, Core::LogLevel logLevel,
                                     const LoggerSinkConfigurationAction& loggerSinkConfiguration) {
  Core::NullGuard(loggerSinkConfiguration, "loggerSinkConfiguration");
  const LogEventLevel sinkLevel = ToLogEventLevel(logLevel);
  builder.WriteTo().Logger([&](LoggerConfiguration& sub) {
    // The sub-logger admits every level because the sink gets `sinkLevel` as its own minimum. Its
    // ThreadId enricher keeps a value the root already set.
    sub.MinimumLevel(LogEventLevel::kVerbose)
        .Enrich(std::make_shared<ThreadIdEnricher>())
        .Enrich(std::make_shared<ExceptionDataLogEventEnricher>());
    // A Debug or Verbose sink therefore still sees platform and resilience events; Information and
    // higher sinks do not.
    if (logLevel > Core::LogLevel::kDebug) sub.FilterByExcluding(IsFilteredPlatformEvent);
    loggerSinkConfiguration(sub.WriteTo(), sinkLevel);
  });
  return builder;
}

void AddKorvaneLogging(Core::ServiceCollection& serviceCollection, const std::string& logFileName,
                       const Configuration::KorvaneOptions& options) {
  LoggerConfiguration builder;
  builder.MinimumLevel(LogEventLevel::kVerbose)
      .Enrich(std::make_shared<ProcessIdEnricher>())
      .Enrich(std::make_shared<ThreadIdEnricher>())
      .Enrich(std::make_shared<ExceptionDataLogEventEnricher>());

  // Parsed once and shared by both sinks.
  auto formatter = std::make_shared<const OutputTemplateFormatter>(kOutputTemplate);
  if (options.LogConsoleLevel != Core::LogLevel::kNone) {
    const int fd =
        options.LogConsoleOutputStreamValue == Configuration::LogConsoleOutputStream::kStdOut
            ? STDOUT_FILENO
            : STDERR_FILENO;
    ConfigureLogger(builder, options.LogConsoleLevel,
                    [&](LoggerSinkConfiguration& sinks, LogEventLevel level) {
                      sinks.Sink(std::make_shared<ConsoleSink>(formatter, fd), level);
                    });
  }
  if (options.LogFileLevel != Core::LogLevel::kNone) {
    const std::filesystem::path path =
        std::filesystem::path(options.LogFileDirectory) / logFileName;
    ConfigureLogger(
        builder, options.LogFileLevel, [&](LoggerSinkConfiguration& sinks, LogEventLevel level) {
          sinks.Sink(std::make_shared<SharedRollingFileSink>(
                         path, formatter, kLogFileSizeLimitBytes, kRetainedLogFileCount),
                     level);
        });
  }
  std::shared_ptr<Logger> logger = builder.CreateLogger();
  // For example, console Information and file Debug give Debug, so the factory's loggers pass
  // Debug events that only the file sink writes.
  const Core::LogLevel minimumLevel = std::min(options.LogConsoleLevel, options.LogFileLevel);

  // Removed first, so the container holds only the registrations added below.
  serviceCollection.RemoveAll<Core::ILoggerFactory>();
  serviceCollection.RemoveAll<Logger>();
  serviceCollection.AddSingleton<Logger>([logger](Core::ServiceProvider&) { return logger; });
  // The factory is built on first resolution and takes the registered `Logger`, which is the
  // instance created above.
  serviceCollection.AddSingleton<Core::ILoggerFactory>(
      [minimumLevel](Core::ServiceProvider& sp) -> std::shared_ptr<Core::ILoggerFactory> {
        return std::make_shared<KorvaneLoggerFactory>(sp.GetRequiredService<Logger>(),
                                                      minimumLevel);
      });
}

}  // namespace Tarnwick::Korvanes::BaseLibrary::Logging
