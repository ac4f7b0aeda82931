#pragma once
// The SigningRequests area of the REST API: hash signing and the
// certificate chain of a signing request.
#include <string_view>

#include "base_library/core/cancellation_token.h"
#include "base_library/core/guid.h"
#include "service_clients/api_client/file_response.h"
#include "service_clients/api_client/sign_hash_models.h"
#include "service_clients/api_client/sign_hash_result_models.h"
#include "service_clients/api_client/swagger_response.h"
#include "service_clients/api_client/tarnwick_api_client.h"

namespace Tarnwick::Application::Clients::ApiClient {

class ISigningRequestsTarnwickApiClient {
 public:
  virtual ~ISigningRequestsTarnwickApiClient() = default;

  // POST <BaseUrl>v1/<organizationId>/SigningRequests/SignHash with the
  // body's wire JSON ("Content-Type: application/json"). Only 201 succeeds.
  // A null `body` fails with `Core::ArgumentNullException` naming "body"
  // before anything is sent. Other failures as for MySigningPoliciesAsync.
  virtual SwaggerResponse<SigningRequestsSignHashResultApiModel> SignHashAsync(
      const Core::Guid& organizationId, const SigningRequestsSignHashApiModel* body,
      Core::CancellationToken cancellationToken = {}) = 0;

  // GET <BaseUrl>v1/<organizationId>/SigningRequests/<signingRequestId>/
  // X509Certificate/Chain, accepting "application/x-pkcs7-certificates".
  // 200 and 206 succeed; the caller owns the returned `FileResponse`, which
  // owns the response and its unread body stream.
  virtual FileResponse GetX509CertificateChainAsync(
      const Core::Guid& organizationId, const Core::Guid& signingRequestId,
      Core::CancellationToken cancellationToken = {}) = 0;
};

class SigningRequestsTarnwickApiClient final
    : public ISigningRequestsTarnwickApiClient,
      public TarnwickApiClient<SigningRequestsTarnwickApiClient> {
 public:
  static constexpr std::string_view kTypeName = "SigningRequestsTarnwickApiClient";
  using TarnwickApiClient<SigningRequestsTarnwickApiClient>::TarnwickApiClient;

  SwaggerResponse<SigningRequestsSignHashResultApiModel> SignHashAsync(
      const Core::Guid& organizationId, const SigningRequestsSignHashApiModel* body,
      Core::CancellationToken cancellationToken = {}) override;

  FileResponse GetX509CertificateChainAsync(
      const Core::Guid& organizationId, const Core::Guid& signingRequestId,
      Core::CancellationToken cancellationToken = {}) override;
};

}  // namespace Tarnwick::Application::Clients::ApiClient
