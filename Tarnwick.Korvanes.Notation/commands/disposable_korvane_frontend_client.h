#pragma once
// A frontend client together with the per-request service container that
// created it. Disposing it disposes the container and with it the client,
// its HTTP machinery and its logging pipeline.
#include <memory>

#include "base_library/core/logging.h"
#include "base_library/core/service_collection.h"
#include "service_clients/frontend/korvane_frontend_client_interface.h"

namespace Tarnwick::Korvanes::Notation::Commands {

class DisposableKorvaneFrontendClient final : public Core::IDisposable {
 public:
  // The first two are required, guarded in this order: "[NullGuard]
  // apiClient is null.", "[NullGuard] disposable is null.". Takes ownership
  // of the container. `log` receives a failure of the disposal that the
  // destructor cannot pass on; none means such a failure is not logged.
  DisposableKorvaneFrontendClient(
      std::shared_ptr<BaseLibrary::Clients::Frontend::IKorvaneFrontendClient> apiClient,
      std::unique_ptr<Core::ServiceProvider> disposable,
      std::shared_ptr<Core::ILogger> log = nullptr);
  // Disposes when `Dispose` has not been called. A failure of that disposal
  // is logged (Warning) and goes no further: the request's own result or
  // failure stands.
  ~DisposableKorvaneFrontendClient() override;
  DisposableKorvaneFrontendClient(const DisposableKorvaneFrontendClient&) = delete;
  DisposableKorvaneFrontendClient& operator=(const DisposableKorvaneFrontendClient&) = delete;

  // The client; fails with `Core::InvalidOperationException` once disposed.
  BaseLibrary::Clients::Frontend::IKorvaneFrontendClient& ApiClient() const;

  // Drops this object's reference to the client, then disposes the
  // container; the first failure of the container's disposal reaches the
  // caller, after everything in it was disposed. Idempotent.
  void Dispose() override;

  // The category of the disposal-failure line.
  static constexpr const char* kLoggerCategory =
      "Tarnwick.Korvanes.Notation.Commands.DisposableKorvaneFrontendClient";

 private:
  std::shared_ptr<BaseLibrary::Clients::Frontend::IKorvaneFrontendClient> api_client_;
  std::unique_ptr<Core::ServiceProvider> disposable_;
  std::shared_ptr<Core::ILogger> log_;
};

}  // namespace Tarnwick::Korvanes::Notation::Commands
