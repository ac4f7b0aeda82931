#pragma once
#include <string>

#include "base_library/core/service_collection.h"

namespace Tarnwick::Commons::Http::Resilience {

// Names the resilience handler that a registration added to a named client.
class HttpResiliencePipelineBuilder {
 public:
  HttpResiliencePipelineBuilder(std::string pipelineName, Core::ServiceCollection& services)
      : pipelineName_(std::move(pipelineName)), services_(services) {}
  const std::string& PipelineName() const { return pipelineName_; }
  Core::ServiceCollection& Services() const { return services_; }

 private:
  std::string pipelineName_;
  Core::ServiceCollection& services_;
};

}  // namespace Tarnwick::Commons::Http::Resilience
