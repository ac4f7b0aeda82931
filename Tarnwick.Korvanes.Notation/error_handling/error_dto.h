#pragma once
// The error document written to standard error when an operation fails.
#include <optional>
#include <string>

#include "Tarnwick.Korvanes.Notation/error_handling/error_codes.h"

namespace Tarnwick::Korvanes::Notation::ErrorHandling {

class ErrorDto {
 public:
  // `ErrorMessage` is required: "[NullGuard] ErrorMessage is null.".
  ErrorDto(ErrorCodes ErrorCode, std::optional<std::string> ErrorMessage);

  ErrorCodes ErrorCode() const { return error_code_; }
  const std::string& ErrorMessage() const { return error_message_; }

  std::string ToString() const;
  bool operator==(const ErrorDto&) const = default;

 private:
  ErrorCodes error_code_;
  std::string error_message_;
};

// The JSON form of the error document: "errorCode" (contract string),
// "errorMessage", in the indented layout.
struct ErrorCodeSourceGenerationContext {
  static std::string Serialize(const ErrorDto& document);
};

}  // namespace Tarnwick::Korvanes::Notation::ErrorHandling
