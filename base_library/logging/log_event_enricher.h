#pragma once
#include "base_library/logging/log_event.h"
#include "base_library/logging/log_event_property_factory.h"

namespace Tarnwick::Korvanes::BaseLibrary::Logging {

// Adds properties to every event that passes a logger. Enrichers run on the
// logging thread, may be shared by several loggers and must not throw.
class ILogEventEnricher {
 public:
  virtual ~ILogEventEnricher() = default;
  virtual void Enrich(LogEvent& logEvent, const ILogEventPropertyFactory& propertyFactory) = 0;
};

}  // namespace Tarnwick::Korvanes::BaseLibrary::Logging
