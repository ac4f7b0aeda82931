#pragma once
// A frontend client that answers from prepared values and records what it
// is asked, and a frontend-client factory around it that records the
// options of each request and whether the request's container was disposed.
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Tarnwick.Korvanes.Notation/commands/disposable_korvane_frontend_client.h"
#include "Tarnwick.Korvanes.Notation/commands/frontend_client_factory.h"
#include "base_library/configuration/korvane_options.h"
#include "base_library/core/exception.h"
#include "base_library/core/logging.h"
#include "base_library/core/service_collection.h"
#include "service_clients/frontend/korvane_frontend_client_interface.h"

namespace Tarnwick::Korvanes::Notation::Testing {

class FakeFrontendClient final : public BaseLibrary::Clients::Frontend::IKorvaneFrontendClient {
 public:
  using FrontendCertificate = BaseLibrary::Clients::Frontend::FrontendCertificate;
  using FrontendCertificateChain = BaseLibrary::Clients::Frontend::FrontendCertificateChain;
  using FrontendSignature = BaseLibrary::Clients::Frontend::FrontendSignature;
  using SignHashModel = Application::Clients::ApiClient::SigningRequestsSignHashApiModel;

  std::vector<FrontendCertificate> MySigningPoliciesAsync(
      const std::optional<std::string>& projectSlug,
      const std::optional<std::string>& signingPolicySlug, Core::CancellationToken) override {
    calls.push_back("MySigningPolicies");
    requestedSlugs = {projectSlug, signingPolicySlug};
    if (failure) std::rethrow_exception(failure);
    return policies;
  }

  FrontendCertificateChain GetX509CertificateChainForSigningRequestAsync(
      const Core::Guid& id, Core::CancellationToken) override {
    calls.push_back("GetX509CertificateChain");
    requestedSigningRequestId = id;
    return FrontendCertificateChain(
        std::make_shared<const BaseLibrary::Clients::Frontend::CertificateList>(chain));
  }

  FrontendSignature SignHashAsync(SignHashModel* model, Core::CancellationToken) override {
    calls.push_back("SignHash");
    sentModel = *model;
    if (failure) std::rethrow_exception(failure);
    return FrontendSignature(signingRequestId, signature);
  }

  // Answers.
  std::vector<FrontendCertificate> policies;
  Core::Guid signingRequestId = *Core::Guid::TryParse("0b6c2f4e-1a2b-4c3d-8e9f-a0b1c2d3e4f5");
  std::shared_ptr<const Core::Bytes> signature = std::make_shared<const Core::Bytes>(3, 7);
  BaseLibrary::Clients::Frontend::CertificateList chain;
  std::exception_ptr failure;  // thrown by MySigningPolicies and SignHash when set

  // What was asked.
  std::vector<std::string> calls;
  std::pair<std::optional<std::string>, std::optional<std::string>> requestedSlugs;
  std::optional<SignHashModel> sentModel;
  std::optional<Core::Guid> requestedSigningRequestId;
};

// Registered in each request's container; tells when the container is
// disposed, and fails its own disposal when `fails` is set.
class DisposalProbe final : public Core::IDisposable {
 public:
  explicit DisposalProbe(std::shared_ptr<bool> disposed, bool fails = false)
      : disposed_(std::move(disposed)), fails_(fails) {}
  void Dispose() override {
    *disposed_ = true;
    if (fails_) throw Core::InvalidOperationException("The probe's disposal failed.");
  }

 private:
  std::shared_ptr<bool> disposed_;
  bool fails_;
};

struct FakeFrontendClientFactory {
  std::shared_ptr<FakeFrontendClient> client = std::make_shared<FakeFrontendClient>();
  std::vector<BaseLibrary::Configuration::KorvaneOptions> requestedOptions;
  std::shared_ptr<bool> containerDisposed = std::make_shared<bool>(false);
  // Makes each request's container fail its disposal.
  bool disposalFails = false;
  // Handed to each client for the failures of its disposal.
  std::shared_ptr<Core::ILogger> disposalLog;

  Commands::FrontendClientFactory Factory() {
    return Commands::FrontendClientFactory(
        [this](const BaseLibrary::Configuration::KorvaneOptions& options) {
          requestedOptions.push_back(options);
          Core::ServiceCollection services;
          services.AddSingleton<DisposalProbe>(
              [disposed = containerDisposed, fails = disposalFails](Core::ServiceProvider&) {
                return std::make_shared<DisposalProbe>(disposed, fails);
              });
          std::unique_ptr<Core::ServiceProvider> provider = services.BuildServiceProvider();
          provider->GetRequiredService<DisposalProbe>();
          // The client outlives the container only in the test's hands.
          return std::make_unique<Commands::DisposableKorvaneFrontendClient>(
              client, std::move(provider), disposalLog);
        });
  }
};

}  // namespace Tarnwick::Korvanes::Notation::Testing
