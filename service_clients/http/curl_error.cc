/*
 * Maps a failed libcurl result to an exception and picks the type by code. Callers can then tell
 * deadline expiry, cancellation, memory exhaustion, set-up mistakes and transport failures apart.
 * `CurlMessage` supplies the text in every case.
 */
#include "service_clients/http/curl_error.h"

#include <new>
#include <string>

#include "base_library/core/exception.h"
#include "service_clients/http/request_deadline_exceeded_exception.h"

namespace Tarnwick::Commons::Http {

std::string CurlMessage(CURLcode code, const char* errorBuffer) {
  // An empty buffer (first byte NUL) means curl wrote no detail, so the generic text for the code
  // is used.
  return errorBuffer != nullptr && errorBuffer[0] != '\0' ? errorBuffer : curl_easy_strerror(code);
}

void ThrowForCurlCode(CURLcode code, const char* errorBuffer,
                      std::optional<std::chrono::steady_clock::time_point> deadline) {
  std::string message = CurlMessage(code, errorBuffer);
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      if (deadline) throw RequestDeadlineExceededException(*deadline, message);
      throw Core::HttpRequestException(message);
    case CURLE_ABORTED_BY_CALLBACK:
      if (deadline) {
        // The prefix tells a callback abort at the deadline apart from curl's own timeout, which
        // carries curl's message alone.
        throw RequestDeadlineExceededException(*deadline,
                                               "Operation abandoned at its deadline: " + message);
      }
      throw Core::OperationCanceledException(message);
    case CURLE_OUT_OF_MEMORY:
      throw std::bad_alloc();
    case CURLE_UNKNOWN_OPTION:
    case CURLE_NOT_BUILT_IN:
    case CURLE_BAD_FUNCTION_ARGUMENT:
    case CURLE_FAILED_INIT:
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
      throw Core::InvalidOperationException(message);
    default:
      throw Core::HttpRequestException(message);
  }
}

}  // namespace Tarnwick::Commons::Http
