#pragma once
// The context of one execution of a resilience pipeline: one send with all
// its attempts and the waits between them.
#include <chrono>
#include <optional>
#include <string>

#include "base_library/core/cancellation_token.h"
#include "service_clients/http/http_message.h"
#include "service_clients/resilience/resilience_properties.h"

namespace Tarnwick::Commons::Http::Resilience {

class ResilienceContext {
 public:
  // Names the execution in log lines. The resilience handler sets it to the
  // request's method and URI.
  std::string OperationKey;
  Core::CancellationToken CancellationToken;
  // Written and read by the strategies; they live for this execution only.
  ResilienceProperties Properties;
  // The earliest deadline of the time limits around the current point of
  // the execution (on the time provider's clock); none outside every limit.
  // Set and restored by the timeout strategies; whatever runs inside must
  // give up when it is reached, with `RequestDeadlineExceededException`
  // carrying this value.
  std::optional<std::chrono::steady_clock::time_point> Deadline;

  // The request being sent, attached by the resilience handler (not owned;
  // valid during the execution), or null.
  HttpRequestMessage* GetRequestMessage() const { return requestMessage_; }
  void SetRequestMessage(HttpRequestMessage* request) { requestMessage_ = request; }

 private:
  HttpRequestMessage* requestMessage_ = nullptr;
};

}  // namespace Tarnwick::Commons::Http::Resilience
