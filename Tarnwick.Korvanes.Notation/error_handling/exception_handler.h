#pragma once
// Sorts a failure into one of six kinds and calls the matching handler. The
// program's handlers log the failure and write the error document; backend
// mode passes handlers of its own that record the failure in the
// communication channel.
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>

#include "Tarnwick.Korvanes.Notation/error_handling/error_codes.h"
#include "base_library/clients/problem_details.h"

namespace Tarnwick::Korvanes::Notation::ErrorHandling {

using HandleValidationException = std::function<void()>;
using HandleNotationException = std::function<void(ErrorCodes errorCode)>;
using HandleKorvaneClientConfigurationException = std::function<void()>;
// `problemDetails` is null when the failure carries none; it stays valid
// while the handler runs.
using HandleKorvaneClientException =
    std::function<void(const Application::Clients::ApiClient::ProblemDetails* problemDetails,
                       std::optional<int32_t> statusCode, ErrorCodes errorCode)>;
using HandleTimeoutRejectedException =
    std::function<void(std::optional<int32_t> lastHttpStatusCodeIfAny)>;
using HandleGenericException = std::function<void()>;

struct ExceptionHandler {
  // Calls exactly one handler, first match wins:
  //   1. ConfigurationException, any Core::FormatException kind, any
  //      Core::JsonException kind: handleValidationException;
  //   2. NotationException: handleNotationException with its error code;
  //   3. KorvaneClientConfigurationException:
  //      handleKorvaneClientConfigurationException;
  //   4. any other KorvaneClientException: handleKorvaneClientException with
  //      the problem details and status code of a response failure (its own
  //      status code, AccessDenied for 401 and 403, otherwise Error);
  //   5. Core::TimeoutRejectedException: handleTimeoutRejectedException with
  //      its "LastHttpStatusCode" data entry, if any;
  //   6. anything else: handleGenericException.
  // Every handler is required ("[NullGuard] handleGenericException is
  // null."). A failure of the handler leaves this function unchanged.
  static void Handle(
      const std::exception& exceptionToHandle,
      const HandleValidationException& handleValidationException,
      const HandleNotationException& handleNotationException,
      const HandleKorvaneClientConfigurationException& handleKorvaneClientConfigurationException,
      const HandleKorvaneClientException& handleKorvaneClientException,
      const HandleTimeoutRejectedException& handleTimeoutRejectedException,
      const HandleGenericException& handleGenericException);
};

}  // namespace Tarnwick::Korvanes::Notation::ErrorHandling
