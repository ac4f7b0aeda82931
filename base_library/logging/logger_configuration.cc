/*
 * Collects a logger's minimum level, enrichers, filters and sinks through chained calls and builds
 * the logger from them. A sub-logger is configured on a fresh configuration, built at once and
 * added as a sink that writes copies of the events into it.
 */
#include "base_library/logging/logger_configuration.h"

namespace Tarnwick::Korvanes::BaseLibrary::Logging {

namespace {

// Hands each event to a sub-logger as a copy, so that what the sub-logger's
// enrichers add stays out of the events of the other sinks.
class SubLoggerSink final : public ILogEventSink, public Core::IDisposable {
 public:
  explicit SubLoggerSink(std::shared_ptr<Logging::Logger> logger) : logger_(std::move(logger)) {}
  void Emit(const LogEvent& logEvent) noexcept override {
    try {
      // The copy allocates and can throw; catching here keeps that exception from leaving the
      // noexcept Emit.
      LogEvent copy = logEvent;
      logger_->Write(copy);
    } catch (...) {
    }
  }
  void Dispose() override { logger_->Dispose(); }

 private:
  std::shared_ptr<Logging::Logger> logger_;
};

}  // namespace

LoggerConfiguration& LoggerSinkConfiguration::Sink(std::shared_ptr<ILogEventSink> sink,
                                                   LogEventLevel restrictedToMinimumLevel) {
  owner_.sinks_.push_back({std::move(sink), restrictedToMinimumLevel});
  return owner_;
}

LoggerConfiguration& LoggerSinkConfiguration::Logger(
    const std::function<void(LoggerConfiguration&)>& configureLogger,
    LogEventLevel restrictedToMinimumLevel) {
  LoggerConfiguration sub;
  configureLogger(sub);
  return Sink(std::make_shared<SubLoggerSink>(sub.CreateLogger()), restrictedToMinimumLevel);
}

// write_to_ refers back to this object, which is why copying is deleted: a copy's write_to_ would
// still point at the original.
LoggerConfiguration::LoggerConfiguration() : write_to_(*this) {}

LoggerConfiguration& LoggerConfiguration::MinimumLevel(LogEventLevel level) {
  minimum_level_ = level;
  return *this;
}

LoggerConfiguration& LoggerConfiguration::Enrich(std::shared_ptr<ILogEventEnricher> enricher) {
  enrichers_.push_back(std::move(enricher));
  return *this;
}

LoggerConfiguration& LoggerConfiguration::FilterByExcluding(
    std::function<bool(const LogEvent&)> exclude) {
  exclusions_.push_back(std::move(exclude));
  return *this;
}

std::shared_ptr<Logging::Logger> LoggerConfiguration::CreateLogger() {
  // Plain new is used because Logger's constructor is private and only this friend can call it;
  // the collected vectors are moved into the logger.
  return std::shared_ptr<Logging::Logger>(new Logging::Logger(
      minimum_level_, std::move(enrichers_), std::move(exclusions_), std::move(sinks_)));
}

}  // namespace Tarnwick::Korvanes::BaseLibrary::Logging
