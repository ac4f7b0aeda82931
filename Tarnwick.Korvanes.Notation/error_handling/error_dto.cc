/*
 * Builds the error document from a code and a required message, and serialises it as one object
 * with errorCode first, then errorMessage, through the contract document writer.
 */
#include "Tarnwick.Korvanes.Notation/error_handling/error_dto.h"

#include "Tarnwick.Korvanes.Notation/utilities/contract_json.h"
#include "base_library/core/null_guard.h"

namespace Tarnwick::Korvanes::Notation::ErrorHandling {

ErrorDto::ErrorDto(ErrorCodes ErrorCode, std::optional<std::string> ErrorMessage)
    : error_code_(ErrorCode) {
  // Throws before the move below, so an empty optional is never dereferenced.
  Core::NullGuard(ErrorMessage, "ErrorMessage");
  error_message_ = std::move(*ErrorMessage);
}

// Debug text that uses the member name rather than the contract string, e.g. "ErrorDto { ErrorCode
// = Timeout, ErrorMessage = ... }".
std::string ErrorDto::ToString() const {
  return "ErrorDto { ErrorCode = " + ErrorHandling::ToString(error_code_) +
         ", ErrorMessage = " + error_message_ + " }";
}

std::string ErrorCodeSourceGenerationContext::Serialize(const ErrorDto& document) {
  Core::JsonWriter writer = Utilities::NewContractDocumentWriter();
  writer.StartObject();
  writer.Key("errorCode");
  Utilities::WriteContractEnum(writer, document.ErrorCode());
  writer.Key("errorMessage").String(document.ErrorMessage());
  writer.EndObject();
  return writer.Take();
}

}  // namespace Tarnwick::Korvanes::Notation::ErrorHandling
