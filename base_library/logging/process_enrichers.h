#pragma once
// Enrichers with facts of the logging process: "ProcessId" (getpid) and
// "ThreadId" (the kernel's thread ID, gettid). Stateless; a property that is
// already present is kept.
#include "base_library/logging/log_event_enricher.h"

namespace Tarnwick::Korvanes::BaseLibrary::Logging {

class ProcessIdEnricher final : public ILogEventEnricher {
 public:
  void Enrich(LogEvent& logEvent, const ILogEventPropertyFactory& propertyFactory) override;
};

class ThreadIdEnricher final : public ILogEventEnricher {
 public:
  void Enrich(LogEvent& logEvent, const ILogEventPropertyFactory& propertyFactory) override;
};

}  // namespace Tarnwick::Korvanes::BaseLibrary::Logging
