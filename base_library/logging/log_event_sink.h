#pragma once
#include "base_library/logging/log_event.h"

namespace Tarnwick::Korvanes::BaseLibrary::Logging {

// A destination of events. `Emit` is called for every event at or above the
// sink's minimum level, possibly from several threads; it must never throw
// and never report a failure of the destination: a log line that cannot be
// written is dropped. Sinks that hold resources also implement
// `Core::IDisposable`; the logger that owns them disposes them.
class ILogEventSink {
 public:
  virtual ~ILogEventSink() = default;
  virtual void Emit(const LogEvent& logEvent) noexcept = 0;
};

}  // namespace Tarnwick::Korvanes::BaseLibrary::Logging
