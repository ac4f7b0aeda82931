/*
 * Turns the UTF-8 text of a sign-service error reply into a problem-details record and back,
 * leaving the object mapping to the record's own JSON methods.
 */
#include "service_clients/backend/korvane_backend_client_json_serializer_context.h"

#include "base_library/core/json_reader.h"

namespace Tarnwick::Korvanes::BaseLibrary::Clients::Backend {

using Application::Clients::ApiClient::ProblemDetails;

std::optional<ProblemDetails> KorvaneBackendClientJsonSerializerContext::DeserializeProblemDetails(
    std::string_view utf8) {
  Core::JsonValue root = Core::ParseJson(utf8);
  // The literal null yields nothing instead of an error; any other shape is left for FromJson to
  // accept or reject.
  if (root.IsNull()) return std::nullopt;
  return ProblemDetails::FromJson(root);
}

std::string KorvaneBackendClientJsonSerializerContext::SerializeProblemDetails(
    const ProblemDetails& problemDetails) {
  return problemDetails.ToJson();
}

}  // namespace Tarnwick::Korvanes::BaseLibrary::Clients::Backend
