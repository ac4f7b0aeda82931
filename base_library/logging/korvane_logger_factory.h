#pragma once
// The logging abstraction over the structured logger: the logger factory that
// the container hands out and the category loggers it creates.
#include <memory>
#include <string>

#include "base_library/core/logging.h"
#include "base_library/logging/logger.h"

namespace Tarnwick::Korvanes::BaseLibrary::Logging {

// Loggers of this factory report `IsEnabled` false below `minimumLevel` (and
// always for `None`), so callers do not even build the arguments of such
// events; events at or above it are stamped with the time, the category
// ("SourceContext") and the current activity's trace ID and handed to the
// structured logger. The factory does not own the structured logger's
// lifetime beyond keeping it alive: the container disposes it.
class KorvaneLoggerFactory final : public Core::ILoggerFactory {
 public:
  KorvaneLoggerFactory(std::shared_ptr<Logger> logger, Core::LogLevel minimumLevel);
  std::shared_ptr<Core::ILogger> CreateLogger(const std::string& category) override;

 private:
  std::shared_ptr<Logger> logger_;
  Core::LogLevel minimum_level_;
};

}  // namespace Tarnwick::Korvanes::BaseLibrary::Logging
