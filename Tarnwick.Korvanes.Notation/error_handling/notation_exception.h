#pragma once
// The plugin's own failure. It carries the error code that the error
// document reports for it.
#include <exception>
#include <string>
#include <utility>

#include "Tarnwick.Korvanes.Notation/error_handling/error_codes.h"
#include "base_library/core/exception.h"

namespace Tarnwick::Korvanes::Notation::ErrorHandling {

class NotationException : public Core::Exception {
 public:
  explicit NotationException(std::string message,
                             ErrorCodes errorCode = ErrorCodes::ValidationError,
                             std::exception_ptr inner = nullptr)
      : Core::Exception(std::move(message), std::move(inner)), error_code_(errorCode) {}

  ErrorCodes ErrorCode() const { return error_code_; }
  const char* TypeName() const override {
    return "Tarnwick.Korvanes.Notation.ErrorHandling.NotationException";
  }

 private:
  ErrorCodes error_code_;
};

}  // namespace Tarnwick::Korvanes::Notation::ErrorHandling
