/*
 * Implements the frontend client. Each operation first resolves the base URL, organization ID and
 * token from the options, logs the call, and runs its one REST call inside the sections helper. It
 * then checks the reply and maps it into the frontend records. MySigningPoliciesAsync maps each
 * policy through MapSigningPolicy and the local key-type and parameter-set helpers, SignHashAsync
 * fills in metadata through CompleteMetadataWith before the call, and the chain operation decodes
 * the reply stream through LoadCertificateChainAsync.
 */
#include "service_clients/frontend/korvane_frontend_client.h"

#include <iterator>
#include <utility>

#include "base_library/clients/korvane_client_exception.h"
#include "base_library/core/base64.h"
#include "base_library/core/null_guard.h"
#include "base_library/core/pkcs7_certificate_bag.h"
#include "base_library/platform/environment/environment_utility.h"
#include "base_library/utilities/object_extensions.h"
#include "base_library/utilities/string_extensions.h"
#include "service_clients/api_client/tarnwick_api_client_exception.h"
#include "service_clients/api_client/tarnwick_api_client_sections.h"

namespace Tarnwick::Korvanes::BaseLibrary::Clients::Frontend {
namespace {

namespace Api = Application::Clients::ApiClient;
using Utilities::EnvironmentUtility;
using Utilities::ObjectExtensions;

// An absent slug reaches the logger as null rather than as an empty text.
Core::LogValue TextOrNull(const std::optional<std::string>& text) {
  if (text) return *text;
  return nullptr;
}

// An absent certificate text yields a null pointer rather than an empty array, and the certificate
// model receives it as is.
Models::SharedBytes DecodeBase64OrNull(const std::optional<std::string>& text) {
  if (!text) return nullptr;
  return Models::MakeSharedBytes(Core::DecodeBase64(*text));
}

// A member the mapping cannot do without: an absent text fails as the
// platform's Base64 decoder fails for a null string, at this step rather than
// at a later record guard.
Models::SharedBytes DecodeRequiredBase64(const std::optional<std::string>& text) {
  if (!text) throw Core::ArgumentNullException("s");
  return Models::MakeSharedBytes(Core::DecodeBase64(*text));
}

// Comparison is exact and case-sensitive against an engaged optional. An absent key type matches
// none and shows as '' in the message, e.g. "Tarnwick API returned unknown key type ''.".
Api::KeyAlgorithmGroup MapKeyTypeToKeyAlgorithmGroup(const std::optional<std::string>& keyType) {
  if (keyType == "Rsa") return Api::KeyAlgorithmGroup::Rsa;
  if (keyType == "Ecdsa") return Api::KeyAlgorithmGroup::Ecdsa;
  if (keyType == "Mldsa") return Api::KeyAlgorithmGroup::Mldsa;
  throw KorvaneClientException("Tarnwick API returned unknown key type '" + keyType.value_or("") +
                               "'.");
}

// Same exact matching as for key types: "ml-dsa-44" fails, and an absent value fails and shows as
// ''.
Models::MldsaParameterSet MapMldsaParameterSet(const std::optional<std::string>& parameterSet) {
  if (parameterSet == "ML-DSA-44") return Models::MldsaParameterSet::Mldsa44;
  if (parameterSet == "ML-DSA-65") return Models::MldsaParameterSet::Mldsa65;
  if (parameterSet == "ML-DSA-87") return Models::MldsaParameterSet::Mldsa87;
  throw KorvaneClientException("Tarnwick API returned unknown ML-DSA parameter set '" +
                               parameterSet.value_or("") + "'.");
}

}  // namespace

KorvaneFrontendClient::KorvaneFrontendClient(
    std::shared_ptr<Api::ISigningRequestsTarnwickApiClient> signingRequestsTarnwickApiClient,
    std::shared_ptr<Api::ICertificatesTarnwickApiClient> certificatesTarnwickApiClient,
    std::shared_ptr<Api::ICryptokiTarnwickApiClient> cryptokiTarnwickApiClient,
    std::shared_ptr<const Configuration::KorvaneOptions> options,
    std::shared_ptr<Core::ILogger> logger)
    : signing_requests_client_(std::move(signingRequestsTarnwickApiClient)),
      certificates_client_(std::move(certificatesTarnwickApiClient)),
      cryptoki_client_(std::move(cryptokiTarnwickApiClient)),
      options_(std::move(options)),
      logger_(std::move(logger)) {
  // Guards run in parameter order after the members were moved in, so the first null argument
  // names the failure.
  Core::NullGuard(signing_requests_client_, "signingRequestsTarnwickApiClient");
  Core::NullGuard(certificates_client_, "certificatesTarnwickApiClient");
  Core::NullGuard(cryptoki_client_, "cryptokiTarnwickApiClient");
  Core::NullGuard(options_, "options");
  Core::NullGuard(logger_, "logger");
}

KorvaneFrontendClient::ConnectionValues KorvaneFrontendClient::GetConnectionValues() const {
  const Configuration::KorvaneOptions& options = *options_;
  std::string baseUrl =
      Utilities::StringExtensions::EnsureTrailingSlash(options.ApiUrl.AbsoluteUri());
  // The organization ID is checked before the token, so with both missing only the organization
  // message is raised.
  if (!options.OrganizationId) {
    throw KorvaneClientConfigurationException(
        "organization ID is required but neither provided by the signing tool nor the environment "
        "variable 'TARNWICK_ORGANIZATION_ID' nor the configuration file property "
        "'OrganizationId'.");
  }
  if (!options.ApiToken) {
    throw KorvaneClientConfigurationException(
        "API token is required but neither provided by the signing tool nor the environment "
        "variable 'TARNWICK_API_TOKEN' nor the configuration file property 'ApiToken'.");
  }
  return {std::move(baseUrl), *options.OrganizationId, *options.ApiToken};
}

template <class TResult>
TResult KorvaneFrontendClient::OpenSectionsAndCallAndTranslateExceptionsAsync(
    const std::string& baseUrl, const std::string& apiToken, const std::function<TResult()>& func) {
  // An empty std::function fails here, before any section is opened.
  Core::NullGuard(func, "func");
  try {
    // Closed in reverse order (bearer token, then base URL) when the call
    // ends, before any translation below.
    Api::TarnwickApiClientBaseUrlSection baseUrlSection(baseUrl);
    Api::TarnwickApiClientBearerTokenSection bearerTokenSection(apiToken);
    // `func` runs synchronously inside the sections, which is what lets the callers' lambdas
    // capture their locals by reference.
    return func();
  } catch (const Api::TarnwickApiClientException<Api::ProblemDetails>& e) {
    throw KorvaneClientProblemDetailsException(e.Message(), e.StatusCode(), e.Headers(), e.Result(),
                                               std::current_exception());
  } catch (const Api::TarnwickApiClientException<>& e) {
    throw KorvaneClientResponseException(e.Message(), e.StatusCode(), e.Headers(), std::nullopt,
                                         std::current_exception());
  }
}

std::vector<FrontendCertificate> KorvaneFrontendClient::MySigningPoliciesAsync(
    const std::optional<std::string>& projectSlug,
    const std::optional<std::string>& signingPolicySlug,
    Core::CancellationToken cancellationToken) {
  const ConnectionValues connection = GetConnectionValues();
  // The ID text is made once and reused for the call log and the empty-reply warning.
  const std::string organizationId = connection.organizationId.ToString();
  logger_->LogInformation("Calling MySigningPolicies for organization ID '{OrganizationId}'",
                          organizationId);

  const Api::IncludeGpgKeys includeGpgKeys =
      options_->IncludeDummyX509CertificateForGpgKeys
          ? Api::IncludeGpgKeys::YesWithDummyX509CertificateBytes
          : Api::IncludeGpgKeys::Yes;
  using Reply = Api::SwaggerResponse<Api::MySigningPoliciesGetApiModel>;
  Reply reply = OpenSectionsAndCallAndTranslateExceptionsAsync<Reply>(
      connection.baseUrl, connection.apiToken, [&]() {
        return cryptoki_client_->MySigningPoliciesAsync(connection.organizationId, projectSlug,
                                                        signingPolicySlug, includeGpgKeys,
                                                        cancellationToken);
      });

  const auto& signingPolicies = reply.Result().SigningPolicies;
  if (!signingPolicies) {
    throw KorvaneClientException("Tarnwick API returned null for 'signingPolicies'.");
  }
  std::vector<FrontendCertificate> certificates;
  for (const Api::MySigningPolicyGetApiModel& sp : *signingPolicies) {
    // Each policy is mapped on its own, so while listing, one bad policy costs only itself.
    // Failures not derived from std::exception are not caught and end the call.
    try {
      certificates.push_back(MapSigningPolicy(sp));
    } catch (const std::exception& failure) {
      // A given slug narrows the reply to the policy the caller named, so its mapping failure is
      // rethrown as is rather than turned into an empty result.
      if (signingPolicySlug) throw;
      logger_->LogWarning(
          "Skipping signing policy '{ProjectSlug}/{SigningPolicySlug}' because this korvane "
          "cannot represent it: {Reason}",
          TextOrNull(sp.ProjectSlug), TextOrNull(sp.SigningPolicySlug),
          std::string(failure.what()));
    }
  }
  // This tests the reply list, not the mapped results: if every policy was skipped, the result is
  // empty but this warning is not logged. Absent slugs show as "<any>".
  if (signingPolicies->empty()) {
    logger_->LogWarning(
        "MySigningPolicies returned no signing policies for organization ID '{OrganizationId}' "
        "(project slug '{ProjectSlug}', signing policy slug '{SigningPolicySlug}'). Check that "
        "the API token's user is assigned to the signing policy as a submitter.",
        organizationId, projectSlug.value_or("<any>"), signingPolicySlug.value_or("<any>"));
  }
  return certificates;
}

FrontendCertificateChain KorvaneFrontendClient::GetX509CertificateChainForSigningRequestAsync(
    const Core::Guid& signingRequestId, Core::CancellationToken cancellationToken) {
  const ConnectionValues connection = GetConnectionValues();
  logger_->LogInformation(
      "Calling GetX509CertificateChain for organization ID '{OrganizationId}' & signing request "
      "ID '{SigningRequestId}'",
      connection.organizationId.ToString(), signingRequestId.ToString());

  // The decoder consumes the body stream after the sections have closed, so decoding failures are
  // not translated.
  Api::FileResponse response = OpenSectionsAndCallAndTranslateExceptionsAsync<Api::FileResponse>(
      connection.baseUrl, connection.apiToken, [&]() {
        return signing_requests_client_->GetX509CertificateChainAsync(
            connection.organizationId, signingRequestId, cancellationToken);
      });
  return LoadCertificateChainAsync(response.Stream());
}

FrontendSignature KorvaneFrontendClient::SignHashAsync(Api::SigningRequestsSignHashApiModel* model,
                                                       Core::CancellationToken cancellationToken) {
  Core::NullGuard(model, "model");
  const ConnectionValues connection = GetConnectionValues();

  // The hash-signing data is taken by reference, so the completed metadata is written into the
  // caller's model before the request is sent.
  auto& hashSigningData = TARNWICK_ASSERT_NOT_NULL(model->HashSigningData);
  // An existing source process in the model is kept exactly, command line included; only a missing
  // one is filled in.
  hashSigningData->Metadata = CompleteMetadata(hashSigningData->Metadata, connection.apiToken);

  logger_->LogInformation(
      "Calling SignHash for organization ID '{OrganizationId}' & signing policy ID "
      "'{SigningPolicyId}'",
      connection.organizationId.ToString(),
      model->SigningPolicyId ? Core::LogValue(model->SigningPolicyId->ToString())
                             : Core::LogValue(nullptr));

  using Reply = Api::SwaggerResponse<Api::SigningRequestsSignHashResultApiModel>;
  Reply reply = OpenSectionsAndCallAndTranslateExceptionsAsync<Reply>(
      connection.baseUrl, connection.apiToken, [&]() {
        return signing_requests_client_->SignHashAsync(connection.organizationId, model,
                                                       cancellationToken);
      });

  const Api::SigningRequestsSignHashResultApiModel& result = reply.Result();
  if (!result.HashSigningResult) {
    throw KorvaneClientException("Tarnwick API returned null for 'hashSigningResult'.");
  }
  // A result without a signature becomes a null pointer, which the FrontendSignature constructor
  // rejects; a present one is wrapped in a new shared array.
  const std::optional<Core::Bytes>& signature = result.HashSigningResult->Signature;
  return FrontendSignature(result.SigningRequestId,
                           signature ? Models::MakeSharedBytes(*signature) : nullptr);
}

FrontendCertificate KorvaneFrontendClient::MapSigningPolicy(
    const Api::MySigningPolicyGetApiModel& sp) {
  // Steps run in this order, so an unknown key type wins over bad Base64, and the optional
  // certificate text is decoded before the required public key.
  const Api::KeyAlgorithmGroup group = MapKeyTypeToKeyAlgorithmGroup(sp.KeyType);
  Models::SharedBytes certificateBytes = DecodeBase64OrNull(sp.CertificateBytes);
  Models::SharedBytes publicKeyBytes = DecodeRequiredBase64(sp.PublicKeyBytes);

  std::optional<Models::RsaKeyInfo> rsaKeyInfo;
  std::optional<Models::EcdsaKeyInfo> ecdsaKeyInfo;
  std::optional<Models::MldsaKeyInfo> mldsaKeyInfo;
  // Exactly one of the three key-info optionals is set, chosen by the group, and details for other
  // groups in the reply are ignored. The group can only be one of the three values mapped above,
  // so no default case is reached.
  switch (group) {
    case Api::KeyAlgorithmGroup::Rsa: {
      const auto& parameters =
          ObjectExtensions::AssertNotNull(sp.RsaParameters, "sp.RsaParameters");
      // The exponent is decoded before the modulus, so when both are bad the exponent's failure is
      // the one seen.
      Models::SharedBytes publicExponent = DecodeRequiredBase64(parameters->PublicExponent);
      Models::SharedBytes modulus = DecodeRequiredBase64(parameters->Modulus);
      rsaKeyInfo.emplace(std::move(publicExponent), std::move(modulus));
      break;
    }
    case Api::KeyAlgorithmGroup::Ecdsa: {
      const auto& parameters = ObjectExtensions::AssertNotNull(sp.EcParameters, "sp.EcParameters");
      ecdsaKeyInfo.emplace(parameters->EcCurveOid);
      break;
    }
    case Api::KeyAlgorithmGroup::Mldsa: {
      const auto& parameters =
          ObjectExtensions::AssertNotNull(sp.MldsaParameters, "sp.MldsaParameters");
      mldsaKeyInfo.emplace(MapMldsaParameterSet(parameters->ParameterSet));
      break;
    }
  }

  // Certificate type and key size pass through unchanged. The certificate is built before the
  // slugs are checked, so a missing slug fails only in the FrontendCertificate constructor below.
  Models::Certificate certificate(sp.CertificateType, std::move(certificateBytes), group,
                                  sp.KeySizeInBits, std::move(publicKeyBytes),
                                  std::move(rsaKeyInfo), std::move(ecdsaKeyInfo),
                                  std::move(mldsaKeyInfo), nullptr);
  return FrontendCertificate(sp.SigningPolicyId, sp.ProjectSlug, sp.SigningPolicySlug,
                             std::move(certificate));
}

Api::SigningRequestsSignMetadataApiModel KorvaneFrontendClient::CompleteMetadata(
    std::optional<Api::SigningRequestsSignMetadataApiModel> metadata, const std::string& apiToken) {
  // Uses the process's own command line, with the token redacted by the environment helper.
  return CompleteMetadataWith(std::move(metadata), apiToken, [](const std::string& token) {
    return EnvironmentUtility::GetCommandLine(token);
  });
}

Api::SigningRequestsSignMetadataApiModel KorvaneFrontendClient::CompleteMetadata(
    std::optional<Api::SigningRequestsSignMetadataApiModel> metadata, const std::string& apiToken,
    const std::vector<std::string>& arguments) {
  // `arguments` is captured by reference; the lambda is invoked only inside CompleteMetadataWith,
  // while the vector is still alive.
  return CompleteMetadataWith(std::move(metadata), apiToken,
                              [&arguments](const std::string& token) {
                                return EnvironmentUtility::GetCommandLine(token, arguments);
                              });
}

Api::SigningRequestsSignMetadataApiModel KorvaneFrontendClient::CompleteMetadataWith(
    std::optional<Api::SigningRequestsSignMetadataApiModel> metadata, const std::string& apiToken,
    const std::function<std::string(const std::string&)>& getRedactedCommandLine) {
  // No metadata is treated like empty metadata, which then always gets a new source process.
  Api::SigningRequestsSignMetadataApiModel completed =
      metadata ? std::move(*metadata) : Api::SigningRequestsSignMetadataApiModel{};
  // Returning early skips the command-line redaction, so an empty token fails only when a source
  // process must be built.
  if (completed.SourceProcess) return completed;

  Api::SigningRequestsSignMetadataSourceProcessApiModel sourceProcess;
  // The command line is built first, so a redaction failure throws before any OS fact is gathered.
  sourceProcess.CommandLine = getRedactedCommandLine(apiToken);
  Api::SigningRequestsSignMetadataSourceProcessOperatingSystemApiModel operatingSystem;
  operatingSystem.Architecture = EnvironmentUtility::GetOSArchitecture();
  operatingSystem.Type = EnvironmentUtility::GetOSType();
  operatingSystem.Version = EnvironmentUtility::GetOSVersion();
  sourceProcess.OperatingSystem = std::move(operatingSystem);
  sourceProcess.User = EnvironmentUtility::GetUserName();
  completed.SourceProcess = std::move(sourceProcess);
  return completed;
}

FrontendCertificateChain KorvaneFrontendClient::LoadCertificateChainAsync(std::istream* stream) {
  Core::NullGuard(stream, "stream");
  // The stream is read unformatted to its end, so whitespace and binary bytes are kept as they
  // are.
  Core::Bytes bytes{std::istreambuf_iterator<char>(*stream), std::istreambuf_iterator<char>()};
  auto certificates = Core::DecodePkcs7CertificateBag(bytes);
  // The decoded certificates are copied into a new shared list in decoder order. The chain
  // record's null guard never fires on this path, because make_shared never returns null.
  return FrontendCertificateChain(
      std::make_shared<const CertificateList>(certificates.begin(), certificates.end()));
}

}  // namespace Tarnwick::Korvanes::BaseLibrary::Clients::Frontend
