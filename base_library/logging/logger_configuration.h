#pragma once
// Builds a `Logger`: minimum level, enrichers, exclusion filters and sinks,
// including sub-loggers with enrichers and filters of their own.
#include <functional>
#include <memory>
#include <vector>

#include "base_library/logging/logger.h"

namespace Tarnwick::Korvanes::BaseLibrary::Logging {

class LoggerConfiguration;

// The sinks part of a logger configuration.
class LoggerSinkConfiguration {
 public:
  // Adds a sink that receives the events at or above `restrictedToMinimumLevel`.
  LoggerConfiguration& Sink(std::shared_ptr<ILogEventSink> sink,
                            LogEventLevel restrictedToMinimumLevel = LogEventLevel::kVerbose);
  // Adds a sub-logger configured by `configureLogger`. The sub-logger gets a
  // copy of each event at or above `restrictedToMinimumLevel`, after this
  // logger's enrichers and filters, so its own enrichers and filters affect
  // only its own sinks.
  LoggerConfiguration& Logger(const std::function<void(LoggerConfiguration&)>& configureLogger,
                              LogEventLevel restrictedToMinimumLevel = LogEventLevel::kVerbose);

 private:
  friend class LoggerConfiguration;
  explicit LoggerSinkConfiguration(LoggerConfiguration& owner) : owner_(owner) {}
  LoggerConfiguration& owner_;
};

class LoggerConfiguration {
 public:
  // A configuration whose minimum level is Information until set otherwise.
  LoggerConfiguration();
  LoggerConfiguration(const LoggerConfiguration&) = delete;
  LoggerConfiguration& operator=(const LoggerConfiguration&) = delete;

  LoggerConfiguration& MinimumLevel(LogEventLevel level);
  LoggerConfiguration& Enrich(std::shared_ptr<ILogEventEnricher> enricher);
  // Drops every event for which `exclude` returns true.
  LoggerConfiguration& FilterByExcluding(std::function<bool(const LogEvent&)> exclude);
  LoggerSinkConfiguration& WriteTo() { return write_to_; }

  // The logger. The configuration is left empty.
  std::shared_ptr<Logging::Logger> CreateLogger();

 private:
  friend class LoggerSinkConfiguration;
  LogEventLevel minimum_level_ = LogEventLevel::kInformation;
  std::vector<std::shared_ptr<ILogEventEnricher>> enrichers_;
  std::vector<std::function<bool(const LogEvent&)>> exclusions_;
  std::vector<Logging::Logger::SinkEntry> sinks_;
  LoggerSinkConfiguration write_to_;
};

}  // namespace Tarnwick::Korvanes::BaseLibrary::Logging
