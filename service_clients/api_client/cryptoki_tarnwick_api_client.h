#pragma once
// The Cryptoki area of the REST API: the caller's signing policies.
#include <optional>
#include <string>
#include <string_view>

#include "base_library/core/cancellation_token.h"
#include "base_library/core/guid.h"
#include "service_clients/api_client/my_signing_policies_models.h"
#include "service_clients/api_client/swagger_response.h"
#include "service_clients/api_client/tarnwick_api_client.h"

namespace Tarnwick::Application::Clients::ApiClient {

class ICryptokiTarnwickApiClient {
 public:
  virtual ~ICryptokiTarnwickApiClient() = default;

  // GET <BaseUrl>v1/<organizationId>/Cryptoki/MySigningPolicies with the
  // query parameters projectSlug, signingPolicySlug and includeGpgKeys, each
  // only when present, in that order (no "?" when none is). Success is 200.
  // Failures: `TarnwickApiClientException<ProblemDetails>` for 400, 401, 403
  // and 404 with problem details, `TarnwickApiClientException<>` for every
  // other status, an unreadable or null body; transport failures and the
  // resilience pipeline's time limits pass unchanged.
  virtual SwaggerResponse<MySigningPoliciesGetApiModel> MySigningPoliciesAsync(
      const Core::Guid& organizationId, const std::optional<std::string>& projectSlug,
      const std::optional<std::string>& signingPolicySlug,
      const std::optional<IncludeGpgKeys>& includeGpgKeys,
      Core::CancellationToken cancellationToken = {}) = 0;
};

class CryptokiTarnwickApiClient final : public ICryptokiTarnwickApiClient,
                                        public TarnwickApiClient<CryptokiTarnwickApiClient> {
 public:
  static constexpr std::string_view kTypeName = "CryptokiTarnwickApiClient";
  using TarnwickApiClient<CryptokiTarnwickApiClient>::TarnwickApiClient;

  SwaggerResponse<MySigningPoliciesGetApiModel> MySigningPoliciesAsync(
      const Core::Guid& organizationId, const std::optional<std::string>& projectSlug,
      const std::optional<std::string>& signingPolicySlug,
      const std::optional<IncludeGpgKeys>& includeGpgKeys,
      Core::CancellationToken cancellationToken = {}) override;
};

}  // namespace Tarnwick::Application::Clients::ApiClient
