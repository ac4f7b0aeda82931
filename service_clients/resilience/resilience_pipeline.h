#pragma once
// An ordered list of strategies, the first the outermost, run around a
// callback that does the actual work (one attempt).
#include <memory>
#include <string>
#include <vector>

#include "service_clients/resilience/resilience_strategy.h"

namespace Tarnwick::Commons::Http::Resilience {

class ResiliencePipeline {
 public:
  explicit ResiliencePipeline(std::vector<std::unique_ptr<ResilienceStrategy>> strategies)
      : strategies_(std::move(strategies)) {}

  // Runs `callback` inside all strategies. The outcome is what the outermost
  // strategy lets out: a response, or a failure thrown to the caller.
  HttpResponseMessage Execute(ResilienceContext& context,
                              const ResilienceCallback& callback) const {
    return ExecuteFrom(0, context, callback);
  }

  // The strategies' names, outermost first.
  std::vector<std::string> StrategyNames() const;

 private:
  HttpResponseMessage ExecuteFrom(size_t index, ResilienceContext& context,
                                  const ResilienceCallback& callback) const;

  std::vector<std::unique_ptr<ResilienceStrategy>> strategies_;
};

}  // namespace Tarnwick::Commons::Http::Resilience
