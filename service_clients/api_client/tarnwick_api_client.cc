#include "service_clients/api_client/tarnwick_api_client.h"

namespace Tarnwick::Application::Clients::ApiClient {

Core::HeaderMap BuildResponseHeaderMap(const Commons::Http::HttpResponseMessage& response) {
  Core::HeaderMap headers;
  for (const auto& [name, values] : response.Headers) headers.Set(name, values);
  if (response.Content) {
    for (const auto& [name, values] : response.Content->Headers) headers.Set(name, values);
  }
  return headers;
}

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
