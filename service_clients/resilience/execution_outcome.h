#pragma once
// What one attempt ended in: a response or a failure.
#include <exception>
#include <optional>
#include <utility>

#include "service_clients/http/http_message.h"

namespace Tarnwick::Commons::Http::Resilience {

class ExecutionOutcome {
 public:
  static ExecutionOutcome FromResult(HttpResponseMessage result) {
    ExecutionOutcome outcome;
    outcome.result_ = std::move(result);
    return outcome;
  }
  // `object` is the failure `failure` refers to, when it is a standard
  // exception (null otherwise); it stays valid as long as `failure` lives.
  static ExecutionOutcome FromException(std::exception_ptr failure, const std::exception* object) {
    ExecutionOutcome outcome;
    outcome.failure_ = std::move(failure);
    outcome.failureObject_ = object;
    return outcome;
  }

  // The response, or null for a failure.
  const HttpResponseMessage* Result() const { return result_ ? &*result_ : nullptr; }
  // The failure as a standard exception, or null (for a response, or a
  // failure of another type).
  const std::exception* Exception() const { return failureObject_; }
  const std::exception_ptr& ExceptionPtr() const { return failure_; }

  // The response, or the failure rethrown as the same object.
  HttpResponseMessage TakeResultOrRethrow() {
    if (failure_) std::rethrow_exception(failure_);
    return std::move(*result_);
  }

 private:
  ExecutionOutcome() = default;
  std::optional<HttpResponseMessage> result_;
  std::exception_ptr failure_;
  const std::exception* failureObject_ = nullptr;
};

}  // namespace Tarnwick::Commons::Http::Resilience
