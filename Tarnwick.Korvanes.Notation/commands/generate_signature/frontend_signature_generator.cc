/*
 * Signs in frontend mode with a per-request client. `ExecuteAsync` sends the payload's digest with
 * the key ID's slugs, adding PSS options for RSA keys. It then downloads the signing request's
 * chain and returns it leaf first: `RootToLeafSequence` orders it from the root downward and the
 * result is reversed. The sequence holds all walk state, namely a working set of certificates not
 * yet produced and the current one. Its iterator only reads `current_` and calls `Advance`, so it
 * can be walked once. `FrontendRequest` owns the client, so the client is released whenever
 * `ExecuteAsync` leaves.
 */
#include "Tarnwick.Korvanes.Notation/commands/generate_signature/frontend_signature_generator.h"

#include <algorithm>
#include <string>

#include "Tarnwick.Korvanes.Notation/commands/frontend_request.h"
#include "Tarnwick.Korvanes.Notation/error_handling/notation_exception.h"
#include "Tarnwick.Korvanes.Notation/utilities/hash_utility.h"
#include "base_library/core/base64.h"
#include "base_library/core/null_guard.h"
#include "base_library/utilities/object_extensions.h"
#include "service_clients/frontend/korvane_frontend_client_json_serializer_context.h"

namespace Tarnwick::Korvanes::Notation::Commands::GenerateSignature {
namespace {

namespace Api = Application::Clients::ApiClient;
using BaseLibrary::Clients::Frontend::CertificateList;

bool IsRsa(KeySpec keySpec) {
  return keySpec == KeySpec::Rsa2048 || keySpec == KeySpec::Rsa3072 || keySpec == KeySpec::Rsa4096;
}

}  // namespace

FrontendSignatureGenerator::RootToLeafSequence::RootToLeafSequence(CertificateList collection)
    : collection_(std::move(collection)) {}

FrontendSignatureGenerator::RootToLeafSequence::Iterator
FrontendSignatureGenerator::RootToLeafSequence::begin() {
  // `started_` makes a second `begin()` continue from the current position instead of searching
  // for the root again and rebuilding the working set.
  if (!started_) {
    started_ = true;
    // Only the first self-issued certificate in downloaded order is used as the root; any later
    // self-issued ones can only appear as children.
    auto root = std::find_if(collection_.begin(), collection_.end(),
                             [](const Certificate& c) { return c->Subject() == c->Issuer(); });
    if (root == collection_.end()) {
      throw ErrorHandling::NotationException(
          "Notation doesn't support certificate chains without a root certificate.");
    }
    // Duplicates are removed by thumbprint, keeping the first copy, so [A, B, A-again] becomes [A,
    // B].
    for (const Certificate& certificate : collection_) {
      bool present = std::any_of(
          working_set_.begin(), working_set_.end(),
          [&](const Certificate& c) { return c->Thumbprint() == certificate->Thumbprint(); });
      if (!present) working_set_.push_back(certificate);
    }
    // The root stays in the working set until `Advance` removes it.
    current_ = *root;
  }
  return Iterator(this);
}

void FrontendSignatureGenerator::RootToLeafSequence::Advance() {
  const Certificate current = std::move(current_);
  // An empty `current_` is the end marker the iterator compares against the sentinel, and it stays
  // empty when no child is found.
  current_.reset();
  // Each step removes the produced certificate, so the working set shrinks on every advance and
  // the walk must stop.
  std::erase_if(working_set_,
                [&](const Certificate& c) { return c->Thumbprint() == current->Thumbprint(); });
  auto next = std::find_if(working_set_.begin(), working_set_.end(), [&](const Certificate& c) {
    return c->Issuer() == current->Subject() && c->Thumbprint() != current->Thumbprint();
  });
  if (next != working_set_.end()) current_ = *next;
}

FrontendSignatureGenerator::FrontendSignatureGenerator(
    std::shared_ptr<const BaseLibrary::Configuration::KorvaneOptions> options,
    FrontendClientFactory apiClientFactory, std::shared_ptr<Core::ILogger> log)
    : options_(std::move(options)),
      api_client_factory_(std::move(apiClientFactory)),
      log_(std::move(log)) {
  Core::NullGuard(options_, "options");
  // The factory is a `std::function`, so emptiness is tested through its bool conversion rather
  // than a pointer guard.
  if (!api_client_factory_) Core::ThrowNullGuard("apiClientFactory");
  Core::NullGuard(log_, "log");
}

SigningResult FrontendSignatureGenerator::ExecuteAsync(
    const GenerateSignatureCommandInputDto& input) {
  // `request` owns the client, so it is disposed both on return and when any later step throws.
  FrontendRequest request = StartFrontendRequest(input.KeyId(), input.PluginConfig(), options_,
                                                 api_client_factory_, *log_);

  Api::SigningRequestsSignHashApiModel model;
  model.ProjectSlug = request.Slugs.ProjectSlug;
  model.SigningPolicySlug = request.Slugs.SigningPolicySlug;
  Api::SigningRequestsSignHashHashSigningDataApiModel hashSigningData;
  // The digest is computed before any call to the service, so payload or hash failures cost no
  // request.
  hashSigningData.Hash =
      Utilities::HashUtility::ComputeHash(input.Payload(), input.HashAlgorithm());
  hashSigningData.RsaOptions = GetRsaOptionsOrNull(input.KeySpec(), input.HashAlgorithm());
  model.HashSigningData = std::move(hashSigningData);

  // The check skips the model's JSON serialization when Trace is off.
  if (log_->IsEnabled(Core::LogLevel::kTrace)) {
    log_->LogTrace(
        "Model: {Model}",
        BaseLibrary::Clients::Frontend::KorvaneFrontendClientJsonSerializerContext::Default
            .SigningRequestsSignHashApiModel(&model));
  }

  BaseLibrary::Clients::Frontend::IKorvaneFrontendClient& apiClient = request.Client->ApiClient();
  BaseLibrary::Clients::Frontend::FrontendSignature signature = apiClient.SignHashAsync(&model);
  log_->LogInformation("Submitted hash signing request '{OrganizationId}/{SigningRequestId}'.",
                       TARNWICK_ASSERT_NOT_NULL(request.Options->OrganizationId)->ToString(),
                       signature.SigningRequestId().ToString());

  // The chain is fetched with the same client after signing, using the new signing request's ID.
  SharedCertificateChain chain = GetCertificateChain(apiClient, signature);
  log_->LogInformation("Retrieved certificate chain with {CertificateCount} certificates.",
                       static_cast<int64_t>(chain->size()));
  return SigningResult(signature.Signature(), std::move(chain));
}

std::optional<Api::SigningRequestsSignHashHashSigningDataRsaOptionsApiModel>
FrontendSignatureGenerator::GetRsaOptionsOrNull(KeySpec keySpec, HashAlgorithm hashAlgorithm) {
  if (!IsRsa(keySpec)) return std::nullopt;
  Api::SigningRequestsSignHashHashSigningDataRsaOptionsApiModel options;
  options.PaddingMode = Api::SigningRequestsSignHashHashSigningDataRsaPaddingMode::Pss;
  using RsaHashAlgorithm = Api::SigningRequestsSignHashHashSigningDataRsaHashAlgorithm;
  // Selects one of the three RSA hash values to match the request's hash algorithm.
  options.HashAlgorithmName = SelectForHashAlgorithm(
      hashAlgorithm, RsaHashAlgorithm::Sha256, RsaHashAlgorithm::Sha384, RsaHashAlgorithm::Sha512);
  return options;
}

SharedCertificateChain FrontendSignatureGenerator::GetCertificateChain(
    BaseLibrary::Clients::Frontend::IKorvaneFrontendClient& apiClient,
    const BaseLibrary::Clients::Frontend::FrontendSignature& result) {
  BaseLibrary::Clients::Frontend::FrontendCertificateChain downloaded =
      apiClient.GetX509CertificateChainForSigningRequestAsync(result.SigningRequestId());
  std::vector<std::string> chain;
  // No ordering work happens until this loop calls `begin()`, which is also where a chain without
  // a root fails.
  for (const auto& certificate : OrderFromRootToLeaf(*downloaded.Chain())) {
    chain.push_back(Core::EncodeBase64(certificate->GetDer()));
  }
  // Reversal turns root-to-leaf into leaf first, so R, I, L becomes L, I, R.
  std::reverse(chain.begin(), chain.end());
  return std::make_shared<const std::vector<std::string>>(std::move(chain));
}

FrontendSignatureGenerator::RootToLeafSequence FrontendSignatureGenerator::OrderFromRootToLeaf(
    CertificateList collection) {
  // Only stores the collection; the root search and dedupe wait for the first `begin()`.
  return RootToLeafSequence(std::move(collection));
}

}  // namespace Tarnwick::Korvanes::Notation::Commands::GenerateSignature
