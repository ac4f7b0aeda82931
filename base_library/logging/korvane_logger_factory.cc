/*
 * Hands out per-category loggers that share one Logger. Each logger filters by the factory's
 * minimum level. It builds a LogEvent stamped with the current activity's trace id and a
 * SourceContext property holding the category, then writes the event through the shared Logger.
 */
#include "base_library/logging/korvane_logger_factory.h"

#include <chrono>

#include "base_library/core/activity.h"
#include "base_library/logging/log_level_mapping.h"

namespace Tarnwick::Korvanes::BaseLibrary::Logging {

namespace {

constexpr const char* kSourceContext = "SourceContext";

class CategoryLogger final : public Core::ILogger {
 public:
  CategoryLogger(std::shared_ptr<Logger> logger, std::string category, Core::LogLevel minimumLevel)
      : logger_(std::move(logger)), category_(std::move(category)), minimum_level_(minimumLevel) {}

  bool IsEnabled(Core::LogLevel level) const override {
    // kNone, any level above kCritical, and any level below minimum_level_ are rejected.
    return level != Core::LogLevel::kNone && level >= minimum_level_ &&
           level <= Core::LogLevel::kCritical;
  }

  void Log(Core::LogLevel level, const std::exception* exception, std::string_view messageTemplate,
           std::span<const Core::LogValue> values) override {
    if (!IsEnabled(level)) return;
    try {
      const Core::Activity* activity = Core::Activity::Current();
      LogEvent logEvent(std::chrono::system_clock::now(), ToLogEventLevel(level), messageTemplate,
                        values, exception, activity != nullptr ? activity->TraceId() : "");
      // An event that already has a SourceContext property keeps it.
      logEvent.AddPropertyIfAbsent(
          LogEventPropertyFactory::Instance().CreateProperty(kSourceContext, category_));
      logger_->Write(logEvent);
    } catch (...) {
      // Logging never fails the caller.
    }
  }

 private:
  std::shared_ptr<Logger> logger_;
  std::string category_;
  Core::LogLevel minimum_level_;
};

}  // namespace

KorvaneLoggerFactory::KorvaneLoggerFactory(std::shared_ptr<Logger> logger,
                                           Core::LogLevel minimumLevel)
    : logger_(std::move(logger)), minimum_level_(minimumLevel) {}

std::shared_ptr<Core::ILogger> KorvaneLoggerFactory::CreateLogger(const std::string& category) {
  // Each call builds a new logger, which receives its own copy of the minimum level.
  return std::make_shared<CategoryLogger>(logger_, category, minimum_level_);
}

}  // namespace Tarnwick::Korvanes::BaseLibrary::Logging
