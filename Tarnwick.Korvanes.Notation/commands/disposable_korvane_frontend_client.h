#pragma once
// A frontend client together with the per-request service container that
// created it. Disposing it disposes the container and with it the client,
// its HTTP machinery and its logging pipeline.
#include <memory>

#include "base_library/core/service_collection.h"
#include "service_clients/frontend/korvane_frontend_client_interface.h"

namespace Tarnwick::Korvanes::Notation::Commands {

class DisposableKorvaneFrontendClient final : public Core::IDisposable {
 public:
  // Both required, guarded in this order: "[NullGuard] apiClient is null.",
  // "[NullGuard] disposable is null.". Takes ownership of the container.
  DisposableKorvaneFrontendClient(
      std::shared_ptr<BaseLibrary::Clients::Frontend::IKorvaneFrontendClient> apiClient,
      std::unique_ptr<Core::ServiceProvider> disposable);
  // Disposes when `Dispose` has not been called.
  ~DisposableKorvaneFrontendClient() override;
  DisposableKorvaneFrontendClient(const DisposableKorvaneFrontendClient&) = delete;
  DisposableKorvaneFrontendClient& operator=(const DisposableKorvaneFrontendClient&) = delete;

  // The client; fails with `Core::InvalidOperationException` once disposed.
  BaseLibrary::Clients::Frontend::IKorvaneFrontendClient& ApiClient() const;

  // Drops this object's reference to the client, then disposes the
  // container. Idempotent.
  void Dispose() override;

 private:
  std::shared_ptr<BaseLibrary::Clients::Frontend::IKorvaneFrontendClient> api_client_;
  std::unique_ptr<Core::ServiceProvider> disposable_;
};

}  // namespace Tarnwick::Korvanes::Notation::Commands
