#pragma once
// A fallback strategy that handles every failure and never substitutes a
// result: it lets `enrich` add to the failure, then rethrows the same object.
#include <functional>

#include "base_library/core/exception.h"
#include "service_clients/resilience/resilience_strategy.h"

namespace Tarnwick::Commons::Http::Resilience {

class FailureEnrichmentStrategy final : public ResilienceStrategy {
 public:
  using Enrich = std::function<void(Core::Exception& failure, const ResilienceContext& context)>;

  FailureEnrichmentStrategy(std::string name, std::shared_ptr<const TelemetryOptions> telemetry,
                            Enrich enrich)
      : ResilienceStrategy(std::move(name), std::move(telemetry)), enrich_(std::move(enrich)) {}

  // Failures that are not `Core::Exception`s (they have no data dictionary)
  // pass unchanged.
  HttpResponseMessage Execute(ResilienceContext& context,
                              const ResilienceCallback& next) const override {
    try {
      return next(context);
    } catch (Core::Exception& failure) {
      enrich_(failure, context);
      ReportEvent("OnFallback", context);
      throw;
    }
  }

 private:
  Enrich enrich_;
};

}  // namespace Tarnwick::Commons::Http::Resilience
