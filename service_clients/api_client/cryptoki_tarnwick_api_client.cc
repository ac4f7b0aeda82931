/*
 * Builds the GET request for the caller's signing policies and sends it through the base client
 * under the name "Cryptoki". A 200 answer becomes a typed result. Every other status goes to
 * ThrowForStatus.
 */
#include "service_clients/api_client/cryptoki_tarnwick_api_client.h"

#include "base_library/core/uri.h"

namespace Tarnwick::Application::Clients::ApiClient {

SwaggerResponse<MySigningPoliciesGetApiModel> CryptokiTarnwickApiClient::MySigningPoliciesAsync(
    const Core::Guid& organizationId, const std::optional<std::string>& projectSlug,
    const std::optional<std::string>& signingPolicySlug,
    const std::optional<IncludeGpgKeys>& includeGpgKeys,
    Core::CancellationToken cancellationToken) {
  Commons::Http::HttpRequestMessage request;
  request.Method = "GET";
  request.Headers.Append("Accept", "application/json");

  std::string url = OrganizationUrl(organizationId);
  url += "/Cryptoki/MySigningPolicies";
  // The "?" is added at once and each parameter ends in "&", so one pop_back tidies every case.
  // With only projectSlug "a" the URL ends "?projectSlug=a"; with no parameters the "?" itself is
  // removed.
  url += '?';
  auto addQuery = [&url](std::string_view name, const std::string& value) {
    url += Core::EscapeDataString(name);
    url += '=';
    url += Core::EscapeDataString(value);
    url += '&';
  };
  if (projectSlug) addQuery("projectSlug", ConvertToString(*projectSlug));
  if (signingPolicySlug) addQuery("signingPolicySlug", ConvertToString(*signingPolicySlug));
  if (includeGpgKeys) addQuery("includeGpgKeys", ConvertToString(*includeGpgKeys));
  // The final "&", or the "?" when no parameter was present.
  url.pop_back();

  Commons::Http::HttpResponseMessage response =
      Send(request, std::move(url), "Cryptoki", cancellationToken);
  // The header map is built before the status test so that the success path and the failure path
  // both receive it.
  Core::HeaderMap headers = BuildResponseHeaderMap(response);
  if (response.StatusCode == 200) {
    return ReadResult<MySigningPoliciesGetApiModel>(response, std::move(headers),
                                                    cancellationToken);
  }
  ThrowForStatus(response, headers, cancellationToken);
}

}  // namespace Tarnwick::Application::Clients::ApiClient
