/*
 * Chains the strategies recursively: each one gets as `next` a callback that runs the strategies
 * after it, and past the last one the caller's callback runs.
 */
#include "service_clients/resilience/resilience_pipeline.h"

namespace Tarnwick::Commons::Http::Resilience {

std::vector<std::string> ResiliencePipeline::StrategyNames() const {
  std::vector<std::string> names;
  for (const auto& strategy : strategies_) names.push_back(strategy->Name());
  return names;
}

HttpResponseMessage ResiliencePipeline::ExecuteFrom(size_t index, ResilienceContext& context,
                                                    const ResilienceCallback& callback) const {
  // With no strategies, the callback runs directly.
  if (index == strategies_.size()) return callback(context);
  ResilienceCallback next = [this, index, &callback](ResilienceContext& inner) {
    return ExecuteFrom(index + 1, inner, callback);
  };
  return strategies_[index]->Execute(context, next);
}

}  // namespace Tarnwick::Commons::Http::Resilience
