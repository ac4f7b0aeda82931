#pragma once
#include <cstddef>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

#include "Tarnwick.Korvanes.Notation/commands/frontend_client_factory.h"
#include "Tarnwick.Korvanes.Notation/commands/generate_signature/signature_generator.h"
#include "Tarnwick.Korvanes.Notation/commands/hash_algorithm.h"
#include "Tarnwick.Korvanes.Notation/commands/key_spec.h"
#include "base_library/configuration/korvane_options.h"
#include "base_library/core/logging.h"
#include "base_library/core/x509_certificate.h"
#include "service_clients/api_client/sign_hash_models.h"
#include "service_clients/frontend/frontend_certificate_chain.h"
#include "service_clients/frontend/frontend_signature.h"
#include "service_clients/frontend/korvane_frontend_client_interface.h"

namespace Tarnwick::Korvanes::Notation::Commands::GenerateSignature {

// generate-signature in frontend mode: has the service sign the payload's
// digest with the signing policy that the key ID "<ProjectSlug>/
// <SigningPolicySlug>" names, then downloads the new signing request's
// certificate chain and orders it leaf first.
class FrontendSignatureGenerator final : public ISignatureGenerator {
 public:
  static constexpr const char* kLoggerCategory =
      "Tarnwick.Korvanes.Notation.Commands.GenerateSignature.FrontendSignatureGenerator";

  // The certificates of a chain from the root down to the leaf, produced
  // one at a time as they are asked for (see `OrderFromRootToLeaf`). An
  // input range: it can be walked once.
  class RootToLeafSequence {
   public:
    using Certificate = std::shared_ptr<const Core::X509Certificate>;

    class Iterator {
     public:
      using iterator_category = std::input_iterator_tag;
      using value_type = Certificate;
      using difference_type = std::ptrdiff_t;
      using pointer = const Certificate*;
      using reference = const Certificate&;

      Iterator() = default;
      reference operator*() const { return sequence_->current_; }
      Iterator& operator++() {
        sequence_->Advance();
        return *this;
      }
      void operator++(int) { ++*this; }
      bool operator==(std::default_sentinel_t) const { return !sequence_->current_; }

     private:
      friend class RootToLeafSequence;
      explicit Iterator(RootToLeafSequence* sequence) : sequence_(sequence) {}
      RootToLeafSequence* sequence_ = nullptr;
    };

    explicit RootToLeafSequence(BaseLibrary::Clients::Frontend::CertificateList collection);

    // Finds the root, which is produced first. A collection without a
    // self-issued certificate fails here with a `NotationException`
    // (ValidationError) "Notation doesn't support certificate chains
    // without a root certificate.".
    Iterator begin();
    std::default_sentinel_t end() const { return {}; }

   private:
    void Advance();

    BaseLibrary::Clients::Frontend::CertificateList collection_;
    // The certificates not yet produced, in downloaded order, each once.
    std::vector<Certificate> working_set_;
    Certificate current_;
    bool started_ = false;
  };

  // All required, guarded in this order: "[NullGuard] options is null.",
  // "[NullGuard] apiClientFactory is null." (an empty function), "[NullGuard]
  // log is null.". `options` are the start-up options; they are never
  // changed.
  FrontendSignatureGenerator(
      std::shared_ptr<const BaseLibrary::Configuration::KorvaneOptions> options,
      FrontendClientFactory apiClientFactory, std::shared_ptr<Core::ILogger> log);

  // Failures, in the order they can occur: the key ID's and the
  // pluginConfig's; payload decoding and hashing (before any call to the
  // service); the client's failures; a chain without a root. A key
  // specification that names no member is signed without RSA options; the
  // command fails on it afterwards, when it derives the signing algorithm.
  // The per-request client is disposed before this returns or fails. A
  // failure after the signing call leaves the signing request on the
  // service; nothing is undone.
  SigningResult ExecuteAsync(const GenerateSignatureCommandInputDto& input) override;

  // For RSA key specifications: PSS padding with the request's hash
  // (a hash value that names no member fails with a `NotationException`
  // "Notation doesn't support hash algorithm '<number>'."). Nothing for any
  // other key specification.
  static std::optional<
      Application::Clients::ApiClient::SigningRequestsSignHashHashSigningDataRsaOptionsApiModel>
  GetRsaOptionsOrNull(KeySpec keySpec, HashAlgorithm hashAlgorithm);

  // Downloads the chain of the signature's signing request, orders it with
  // `OrderFromRootToLeaf`, reverses it and returns each certificate's DER
  // form in standard Base64: leaf first.
  static SharedCertificateChain GetCertificateChain(
      BaseLibrary::Clients::Frontend::IKorvaneFrontendClient& apiClient,
      const BaseLibrary::Clients::Frontend::FrontendSignature& result);

  // The line from the root to the leaf: the root is the first certificate,
  // in downloaded order, whose subject name equals its issuer name; each
  // next one is the first certificate not yet produced, in downloaded
  // order, whose issuer name equals the current subject name and whose
  // SHA-1 thumbprint differs from the current one's. Names compare as exact
  // texts; nothing else (signatures, validity, key usage) is checked.
  // Certificates off that line are dropped, each certificate is produced
  // at most once (one held twice counts once), so the walk always ends.
  static RootToLeafSequence OrderFromRootToLeaf(
      BaseLibrary::Clients::Frontend::CertificateList collection);

 private:
  std::shared_ptr<const BaseLibrary::Configuration::KorvaneOptions> options_;
  FrontendClientFactory api_client_factory_;
  std::shared_ptr<Core::ILogger> log_;
};

}  // namespace Tarnwick::Korvanes::Notation::Commands::GenerateSignature
