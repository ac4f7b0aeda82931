/*
 * Builds the plain REST-call failure: it stores the status, response text and headers in fields,
 * then mirrors each one into the exception's data dictionary.
 */
#include "service_clients/api_client/tarnwick_api_client_exception.h"

namespace Tarnwick::Application::Clients::ApiClient {

TarnwickApiClientException<void>::TarnwickApiClientException(std::string message,
                                                             int32_t statusCode,
                                                             std::optional<std::string> response,
                                                             Core::HeaderMap headers,
                                                             std::exception_ptr inner)
    : Core::Exception(std::move(message), std::move(inner)),
      status_code_(statusCode),
      response_(std::move(response)),
      headers_(std::move(headers)) {
  // The status is widened to int64_t before it is stored. The generic subclass adds "Result" only
  // after this constructor returns, so a typed failure carries all four entries.
  Data().Set("HttpStatusCode", static_cast<int64_t>(status_code_));
  if (response_) {
    Data().Set("HttpResponse", *response_);
  } else {
    // An absent response is written as an explicit null entry, so the "HttpResponse" key is
    // present after either branch.
    Data().Set("HttpResponse", nullptr);
  }
  Data().Set("HttpHeaders", headers_);
}

}  // namespace Tarnwick::Application::Clients::ApiClient
