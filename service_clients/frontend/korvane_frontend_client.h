#pragma once
// The frontend client over the REST client. Every operation reads the base
// URL, the organization ID and the API token from the options at the
// moment of the call, sets the base URL and the bearer token for exactly
// that one REST call through the REST client's ambient sections, and
// translates the REST client's failures into the client exceptions.
//
// Failures common to the three operations, before anything is logged or
// sent: no organization ID configured is a
// `KorvaneClientConfigurationException` "Configuration exception:
// organization ID is required but neither provided by the signing tool nor
// the environment variable 'TARNWICK_ORGANIZATION_ID' nor the configuration
// file property 'OrganizationId'."; then no API token (an empty one passes)
// the same kind with "... API token is required but neither provided by the
// signing tool nor the environment variable 'TARNWICK_API_TOKEN' nor the
// configuration file property 'ApiToken'.".
//
// Failures of the REST call: an error reply with problem details becomes a
// `KorvaneClientProblemDetailsException`, any other REST failure a
// `KorvaneClientResponseException`, each with the REST failure's message,
// status and headers, the REST failure as inner exception and its data
// entries; transport failures, time limits and cancellation pass
// unchanged. What happens after the call (mapping, decoding) is not
// translated. Nothing is retried or logged for failures here.
#include <functional>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base_library/configuration/korvane_options.h"
#include "base_library/core/logging.h"
#include "service_clients/api_client/cryptoki_tarnwick_api_client.h"
#include "service_clients/api_client/my_signing_policies_models.h"
#include "service_clients/api_client/signing_requests_tarnwick_api_client.h"
#include "service_clients/api_client/tarnwick_api_clients.h"
#include "service_clients/frontend/korvane_frontend_client_interface.h"

namespace Tarnwick::Korvanes::BaseLibrary::Clients::Frontend {

class KorvaneFrontendClient final : public IKorvaneFrontendClient {
 public:
  static constexpr const char* kLoggerCategory =
      "Tarnwick.Korvanes.BaseLibrary.Clients.Frontend.KorvaneFrontendClient";

  // All required, guarded in this order: "[NullGuard]
  // signingRequestsTarnwickApiClient is null.", "... certificatesTarnwickApiClient
  // ...", "... cryptokiTarnwickApiClient ...", "... options ...", "... logger
  // ...". The certificates client is held but never called. `options` is
  // read anew at every call.
  KorvaneFrontendClient(
      std::shared_ptr<Application::Clients::ApiClient::ISigningRequestsTarnwickApiClient>
          signingRequestsTarnwickApiClient,
      std::shared_ptr<Application::Clients::ApiClient::ICertificatesTarnwickApiClient>
          certificatesTarnwickApiClient,
      std::shared_ptr<Application::Clients::ApiClient::ICryptokiTarnwickApiClient>
          cryptokiTarnwickApiClient,
      std::shared_ptr<const Configuration::KorvaneOptions> options,
      std::shared_ptr<Core::ILogger> logger);

  // Asks with includeGpgKeys Yes, or YesWithDummyX509CertificateBytes when
  // `IncludeDummyX509CertificateForGpgKeys` is set. A policy that cannot be
  // mapped (see `MapSigningPolicy`) is skipped with a Warning when no
  // signing-policy slug was given; with one, its failure ends the call
  // unchanged. An empty reply logs a Warning and gives an empty list. A
  // reply whose "signingPolicies" is null fails with a
  // `KorvaneClientException` "Tarnwick API returned null for
  // 'signingPolicies'.".
  std::vector<FrontendCertificate> MySigningPoliciesAsync(
      const std::optional<std::string>& projectSlug,
      const std::optional<std::string>& signingPolicySlug,
      Core::CancellationToken cancellationToken = {}) override;

  // A body that is no PKCS#7 SignedData structure (an empty one included)
  // fails with the decoder's `Core::CryptographicException`.
  FrontendCertificateChain GetX509CertificateChainForSigningRequestAsync(
      const Core::Guid& signingRequestId, Core::CancellationToken cancellationToken = {}) override;

  // Only status 201 succeeds. A model without hash-signing data fails the
  // `AssertNotNull` check; a reply whose "hashSigningResult" is null fails
  // with a `KorvaneClientException` "Tarnwick API returned null for
  // 'hashSigningResult'.", one without a signature with "[NullGuard]
  // Signature is null.". An empty API token fails in the command-line
  // redaction (`Core::ArgumentException`) before anything is logged or sent.
  FrontendSignature SignHashAsync(
      Application::Clients::ApiClient::SigningRequestsSignHashApiModel* model,
      Core::CancellationToken cancellationToken = {}) override;

  // One signing policy as a certificate model. Failures, the first one
  // wins: a key type other than "Rsa", "Ecdsa" or "Mldsa" (compared
  // exactly) is a `KorvaneClientException` "Tarnwick API returned unknown
  // key type '<value>'."; malformed Base64 the decoder's
  // `Core::FormatException`; a missing parameter object of the key's group
  // the `AssertNotNull` failure naming "sp.RsaParameters", "sp.EcParameters"
  // or "sp.MldsaParameters"; an ML-DSA parameter set other than "ML-DSA-44",
  // "ML-DSA-65" or "ML-DSA-87" a `KorvaneClientException` "Tarnwick API
  // returned unknown ML-DSA parameter set '<value>'."; missing members the
  // records' null-argument guards. Only the key details of the key's group
  // are taken.
  static FrontendCertificate MapSigningPolicy(
      const Application::Clients::ApiClient::MySigningPolicyGetApiModel& sp);

  // The metadata with the calling process's facts as its source process:
  // the command line with every occurrence of `apiToken` replaced by
  // "<RedactedApiToken>", the OS type, version and architecture and the
  // user name. Metadata that already has a source process is returned
  // unchanged; no metadata gives new metadata. An empty token fails with
  // the redaction's `Core::ArgumentException`.
  static Application::Clients::ApiClient::SigningRequestsSignMetadataApiModel CompleteMetadata(
      std::optional<Application::Clients::ApiClient::SigningRequestsSignMetadataApiModel> metadata,
      const std::string& apiToken);
  // The same with the command line made from `arguments` (program path
  // first) instead of the process's own.
  static Application::Clients::ApiClient::SigningRequestsSignMetadataApiModel CompleteMetadata(
      std::optional<Application::Clients::ApiClient::SigningRequestsSignMetadataApiModel> metadata,
      const std::string& apiToken, const std::vector<std::string>& arguments);

  // Reads `stream` to its end and decodes it as a PKCS#7 certificate bag,
  // DER or BER; the certificates in stored order. A null stream fails with
  // "[NullGuard] stream is null.".
  static FrontendCertificateChain LoadCertificateChainAsync(std::istream* stream);

 private:
  struct ConnectionValues {
    std::string baseUrl;
    Core::Guid organizationId;
    std::string apiToken;
  };
  ConnectionValues GetConnectionValues() const;

  static Application::Clients::ApiClient::SigningRequestsSignMetadataApiModel CompleteMetadataWith(
      std::optional<Application::Clients::ApiClient::SigningRequestsSignMetadataApiModel> metadata,
      const std::string& apiToken,
      const std::function<std::string(const std::string&)>& getRedactedCommandLine);

  // Runs `func` with the base-URL and bearer-token sections open and
  // translates the REST client's failures.
  template <class TResult>
  static TResult OpenSectionsAndCallAndTranslateExceptionsAsync(
      const std::string& baseUrl, const std::string& apiToken,
      const std::function<TResult()>& func);

  std::shared_ptr<Application::Clients::ApiClient::ISigningRequestsTarnwickApiClient>
      signing_requests_client_;
  std::shared_ptr<Application::Clients::ApiClient::ICertificatesTarnwickApiClient>
      certificates_client_;
  std::shared_ptr<Application::Clients::ApiClient::ICryptokiTarnwickApiClient> cryptoki_client_;
  std::shared_ptr<const Configuration::KorvaneOptions> options_;
  std::shared_ptr<Core::ILogger> logger_;
};

}  // namespace Tarnwick::Korvanes::BaseLibrary::Clients::Frontend
