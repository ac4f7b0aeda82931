/*
 * Classifies a failure by its runtime type with dynamic_cast checks in a fixed order and calls
 * exactly one of six caller-supplied callbacks. Client failures also get a status code, optional
 * problem details and an error code derived from that status. Every callback is null-checked
 * before any classification, so a missing callback fails even when it would not be the one called.
 * The handlers themselves decide what to log or write; nothing here catches what they throw.
 */
#include "Tarnwick.Korvanes.Notation/error_handling/exception_handler.h"

#include "Tarnwick.Korvanes.Notation/error_handling/notation_exception.h"
#include "base_library/clients/korvane_client_exception.h"
#include "base_library/configuration/configuration_exception.h"
#include "base_library/core/exception.h"
#include "base_library/core/null_guard.h"
#include "service_clients/resilience/timeout_rejected_exception_extensions.h"

namespace Tarnwick::Korvanes::Notation::ErrorHandling {
namespace {

using BaseLibrary::Clients::KorvaneClientConfigurationException;
using BaseLibrary::Clients::KorvaneClientException;
using BaseLibrary::Clients::KorvaneClientProblemDetailsException;
using BaseLibrary::Clients::KorvaneClientResponseException;
using BaseLibrary::Configuration::ConfigurationException;

// Returns null unless the exception is a T or derived from it; because derived types match too,
// the order of the checks in Handle decides which branch a subclass reaches.
template <class T>
const T* As(const std::exception& exception) {
  return dynamic_cast<const T*>(&exception);
}

// Configuration, format and JSON failures are all treated as invalid input and share one handler.
bool IsValidationFailure(const std::exception& exception) {
  return As<ConfigurationException>(exception) != nullptr ||
         As<Core::FormatException>(exception) != nullptr ||
         As<Core::JsonException>(exception) != nullptr;
}

void HandleClientFailure(const KorvaneClientException& failure,
                         const HandleKorvaneClientException& handler) {
  // Defaults for a client failure that carries no HTTP response: no problem details, no status
  // code, code Error.
  const Application::Clients::ApiClient::ProblemDetails* problemDetails = nullptr;
  std::optional<int32_t> statusCode;
  ErrorCodes errorCode = ErrorCodes::Error;
  // Status code and problem details are read only when the failure is a response failure.
  if (const auto* response = As<KorvaneClientResponseException>(failure)) {
    statusCode = response->StatusCode();
    if (const auto* withDetails = As<KorvaneClientProblemDetailsException>(failure)) {
      // Points into the exception, which outlives the handler call below.
      problemDetails = &withDetails->ProblemDetails();
    }
    // Only 401 and 403 become AccessDenied; a 404 or 500, for example, keeps Error but still
    // passes its status code.
    if (*statusCode == 401 || *statusCode == 403) errorCode = ErrorCodes::AccessDenied;
  }
  handler(problemDetails, statusCode, errorCode);
}

}  // namespace

void ExceptionHandler::Handle(
    const std::exception& exceptionToHandle,
    const HandleValidationException& handleValidationException,
    const HandleNotationException& handleNotationException,
    const HandleKorvaneClientConfigurationException& handleKorvaneClientConfigurationException,
    const HandleKorvaneClientException& handleKorvaneClientException,
    const HandleTimeoutRejectedException& handleTimeoutRejectedException,
    const HandleGenericException& handleGenericException) {
  // All six callbacks are checked up front, before the failure is looked at.
  Core::NullGuard(handleValidationException, "handleValidationException");
  Core::NullGuard(handleNotationException, "handleNotationException");
  Core::NullGuard(handleKorvaneClientConfigurationException,
                  "handleKorvaneClientConfigurationException");
  Core::NullGuard(handleKorvaneClientException, "handleKorvaneClientException");
  Core::NullGuard(handleTimeoutRejectedException, "handleTimeoutRejectedException");
  Core::NullGuard(handleGenericException, "handleGenericException");

  // Validation types are tested first, so they win over every later branch.
  if (IsValidationFailure(exceptionToHandle)) {
    handleValidationException();
  } else if (const auto* notation = As<NotationException>(exceptionToHandle)) {
    handleNotationException(notation->ErrorCode());
  } else if (As<KorvaneClientConfigurationException>(exceptionToHandle) != nullptr) {
    handleKorvaneClientConfigurationException();
  } else if (const auto* client = As<KorvaneClientException>(exceptionToHandle)) {
    HandleClientFailure(*client, handleKorvaneClientException);
  } else if (const auto* timeout = As<Core::TimeoutRejectedException>(exceptionToHandle)) {
    // Passes the last HTTP status code recorded on the timeout, or none when it has no such entry.
    handleTimeoutRejectedException(
        Commons::Http::Resilience::TimeoutRejectedExceptionExtensions::GetLastHttpStatusCodeIfAny(
            *timeout));
  } else {
    // Anything not matched above, including exceptions outside the Core and client hierarchies,
    // ends here.
    handleGenericException();
  }
}

}  // namespace Tarnwick::Korvanes::Notation::ErrorHandling
