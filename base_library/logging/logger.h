#pragma once
// The structured logger: a minimum level, enrichers, exclusion filters and
// sinks (a sub-logger is one more sink). Built by `LoggerConfiguration`.
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "base_library/core/service_collection.h"
#include "base_library/logging/log_event.h"
#include "base_library/logging/log_event_enricher.h"
#include "base_library/logging/log_event_sink.h"

namespace Tarnwick::Korvanes::BaseLibrary::Logging {

class LoggerConfiguration;

class Logger final : public Core::IDisposable {
 public:
  // True when events of `level` pass this logger's minimum level.
  bool IsEnabled(LogEventLevel level) const { return level >= minimum_level_; }

  // Passes the event through the minimum level, the enrichers (in the order
  // they were added) and the exclusion filters, then to every sink whose own
  // minimum level it reaches. Never throws: an event that an enricher or a
  // filter fails on is dropped, and a failing sink loses only its own line.
  // Does nothing once the logger is disposed.
  void Write(LogEvent& logEvent) noexcept;

  // Disposes the sinks that hold resources (closing the log file) and the
  // sub-loggers. Idempotent; safe while another thread writes.
  void Dispose() override;
  ~Logger() override;

 private:
  friend class LoggerConfiguration;
  struct SinkEntry {
    std::shared_ptr<ILogEventSink> sink;
    LogEventLevel minimumLevel;
  };
  Logger(LogEventLevel minimumLevel, std::vector<std::shared_ptr<ILogEventEnricher>> enrichers,
         std::vector<std::function<bool(const LogEvent&)>> exclusions,
         std::vector<SinkEntry> sinks);

  LogEventLevel minimum_level_;
  std::vector<std::shared_ptr<ILogEventEnricher>> enrichers_;
  std::vector<std::function<bool(const LogEvent&)>> exclusions_;
  std::vector<SinkEntry> sinks_;
  std::atomic<bool> disposed_{false};
};

}  // namespace Tarnwick::Korvanes::BaseLibrary::Logging
