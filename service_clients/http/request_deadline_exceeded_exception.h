#pragma once
#include <chrono>
#include <string>

#include "base_library/core/exception.h"

namespace Tarnwick::Commons::Http {

// A send or a wait was abandoned because the deadline it ran under was
// reached. It carries that deadline so that the time limit which set it can
// recognise it as its own and report it (the resilience pipeline turns it
// into `Core::TimeoutRejectedException`). It is a cancellation, never a
// transport failure, so it is not retried as one.
class RequestDeadlineExceededException : public Core::OperationCanceledException {
 public:
  RequestDeadlineExceededException(std::chrono::steady_clock::time_point deadline,
                                   std::string message)
      : OperationCanceledException(std::move(message)), deadline_(deadline) {}
  const char* TypeName() const override {
    return "Tarnwick.Commons.Http.RequestDeadlineExceededException";
  }
  std::chrono::steady_clock::time_point Deadline() const { return deadline_; }

 private:
  std::chrono::steady_clock::time_point deadline_;
};

}  // namespace Tarnwick::Commons::Http
