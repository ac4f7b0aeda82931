/*
 * Turns the sign-hash request model and problem details into JSON text for log lines. The
 * sign-hash model goes through the API client's free `ToJson`, and problem details through its own
 * `ToJson`. A null pointer gives the literal "null" and is never dereferenced.
 */
#include "service_clients/frontend/korvane_frontend_client_json_serializer_context.h"

#include "service_clients/api_client/api_model_json.h"

namespace Tarnwick::Korvanes::BaseLibrary::Clients::Frontend {

const KorvaneFrontendClientJsonSerializerContext
    KorvaneFrontendClientJsonSerializerContext::Default{};

std::string KorvaneFrontendClientJsonSerializerContext::SigningRequestsSignHashApiModel(
    const Application::Clients::ApiClient::SigningRequestsSignHashApiModel* model) const {
  if (model == nullptr) return "null";
  return Application::Clients::ApiClient::ToJson(*model);
}

std::string KorvaneFrontendClientJsonSerializerContext::ProblemDetails(
    const Application::Clients::ApiClient::ProblemDetails* problemDetails) const {
  if (problemDetails == nullptr) return "null";
  return problemDetails->ToJson();
}

}  // namespace Tarnwick::Korvanes::BaseLibrary::Clients::Frontend
