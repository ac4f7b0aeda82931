#include "base_library/logging/process_enrichers.h"

#include <unistd.h>

namespace Tarnwick::Korvanes::BaseLibrary::Logging {

namespace {
constexpr const char* kProcessId = "ProcessId";
constexpr const char* kThreadId = "ThreadId";
}  // namespace

void ProcessIdEnricher::Enrich(LogEvent& logEvent,
                               const ILogEventPropertyFactory& propertyFactory) {
  if (logEvent.HasProperty(kProcessId)) return;
  // Not cached: a forked child reports its own ID.
  logEvent.AddPropertyIfAbsent(
      propertyFactory.CreateProperty(kProcessId, static_cast<int64_t>(::getpid())));
}

void ThreadIdEnricher::Enrich(LogEvent& logEvent, const ILogEventPropertyFactory& propertyFactory) {
  if (logEvent.HasProperty(kThreadId)) return;
  logEvent.AddPropertyIfAbsent(
      propertyFactory.CreateProperty(kThreadId, static_cast<int64_t>(::gettid())));
}

}  // namespace Tarnwick::Korvanes::BaseLibrary::Logging
