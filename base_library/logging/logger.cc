/*
 * Runs events through the level check, the enrichers, the exclusion filters and the sinks, and
 * disposes the sinks once.
 */
#include "base_library/logging/logger.h"

namespace Tarnwick::Korvanes::BaseLibrary::Logging {

Logger::Logger(LogEventLevel minimumLevel,
               std::vector<std::shared_ptr<ILogEventEnricher>> enrichers,
               std::vector<std::function<bool(const LogEvent&)>> exclusions,
               std::vector<SinkEntry> sinks)
    : minimum_level_(minimumLevel),
      enrichers_(std::move(enrichers)),
      exclusions_(std::move(exclusions)),
      sinks_(std::move(sinks)) {}

Logger::~Logger() { Dispose(); }

void Logger::Write(LogEvent& logEvent) noexcept {
  // Disposal and level are checked before any enricher runs, so dropped events cost no enrichment.
  if (disposed_.load(std::memory_order_acquire) || !IsEnabled(logEvent.Level())) return;
  try {
    const auto& factory = LogEventPropertyFactory::Instance();
    for (const auto& enricher : enrichers_) enricher->Enrich(logEvent, factory);
    // Filters run after the enrichers, so they can test enriched properties; the first filter that
    // returns true drops the event.
    for (const auto& exclude : exclusions_) {
      if (exclude(logEvent)) return;
    }
  } catch (...) {
    return;
  }
  for (const auto& entry : sinks_) {
    if (logEvent.Level() >= entry.minimumLevel) entry.sink->Emit(logEvent);
  }
}

void Logger::Dispose() {
  // Only the first caller sees false from the exchange and goes on to dispose the sinks.
  if (disposed_.exchange(true, std::memory_order_acq_rel)) return;
  for (const auto& entry : sinks_) {
    if (auto* disposable = dynamic_cast<Core::IDisposable*>(entry.sink.get())) {
      try {
        // A failing dispose is swallowed so that the remaining sinks are still disposed.
        disposable->Dispose();
      } catch (...) {
      }
    }
  }
}

}  // namespace Tarnwick::Korvanes::BaseLibrary::Logging
