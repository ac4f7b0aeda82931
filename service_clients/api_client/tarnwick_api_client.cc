/*
 * Maps the four statuses whose bodies ThrowForStatus reads as problem details to their reason
 * phrases; null sends every other status to the unexpected-status exception.
 */
#include "service_clients/api_client/tarnwick_api_client.h"

namespace Tarnwick::Application::Clients::ApiClient {

const char* ProblemDetailsReason(int32_t statusCode) {
  switch (statusCode) {
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    default:
      return nullptr;
  }
}

}  // namespace Tarnwick::Application::Clients::ApiClient
