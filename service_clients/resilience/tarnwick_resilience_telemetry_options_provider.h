#pragma once
#include "service_clients/resilience/telemetry_options.h"

namespace Tarnwick::Commons::Http::Resilience {

// Supplies the telemetry options of a resilience pipeline; asked once, when
// the pipeline is built.
class ITarnwickResilienceTelemetryOptionsProvider {
 public:
  virtual ~ITarnwickResilienceTelemetryOptionsProvider() = default;
  virtual TelemetryOptions GetTelemetryOptions() = 0;
};

}  // namespace Tarnwick::Commons::Http::Resilience
