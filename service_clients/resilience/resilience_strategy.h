#pragma once
// One strategy of a resilience pipeline: it runs around the rest of the
// pipeline (`next`) and may repeat, bound or change what happens there.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "service_clients/http/http_message.h"
#include "service_clients/resilience/resilience_context.h"
#include "service_clients/resilience/telemetry_options.h"

namespace Tarnwick::Commons::Http::Resilience {

using ResilienceCallback = std::function<HttpResponseMessage(ResilienceContext&)>;

// Strategies hold only settings after construction, so one instance may run
// several executions at the same time.
class ResilienceStrategy {
 public:
  // `telemetry` may be null (no events are reported).
  ResilienceStrategy(std::string name, std::shared_ptr<const TelemetryOptions> telemetry)
      : name_(std::move(name)), telemetry_(std::move(telemetry)) {}
  virtual ~ResilienceStrategy() = default;
  ResilienceStrategy(const ResilienceStrategy&) = delete;
  ResilienceStrategy& operator=(const ResilienceStrategy&) = delete;

  const std::string& Name() const { return name_; }
  virtual HttpResponseMessage Execute(ResilienceContext& context,
                                      const ResilienceCallback& next) const = 0;

 protected:
  void ReportEvent(std::string_view eventName, const ResilienceContext& context) const {
    if (telemetry_ && telemetry_->TelemetryListener) {
      telemetry_->TelemetryListener(ResilienceEvent{name_, eventName, context});
    }
  }

 private:
  std::string name_;
  std::shared_ptr<const TelemetryOptions> telemetry_;
};

}  // namespace Tarnwick::Commons::Http::Resilience
