/*
 * Pairs a frontend client with the service container that built it, so the two are released
 * together. Dispose drops the client reference, then disposes the container. The destructor calls
 * Dispose and only logs a failure, never rethrowing it. ApiClient refuses to hand out the client
 * once Dispose has run.
 */
#include "Tarnwick.Korvanes.Notation/commands/disposable_korvane_frontend_client.h"

#include "base_library/core/exception.h"
#include "base_library/core/null_guard.h"

namespace Tarnwick::Korvanes::Notation::Commands {

DisposableKorvaneFrontendClient::DisposableKorvaneFrontendClient(
    std::shared_ptr<BaseLibrary::Clients::Frontend::IKorvaneFrontendClient> apiClient,
    std::unique_ptr<Core::ServiceProvider> disposable, std::shared_ptr<Core::ILogger> log)
    : api_client_(std::move(apiClient)),
      disposable_(std::move(disposable)),
      log_(log ? std::move(log) : Core::NullLogger::Instance()) {
  Core::NullGuard(api_client_, "apiClient");
  Core::NullGuard(disposable_, "disposable");
}

DisposableKorvaneFrontendClient::~DisposableKorvaneFrontendClient() {
  // An exception leaving a destructor ends the process; the container has
  // disposed everything it holds by the time its failure arrives here.
  constexpr const char* kFailure = "Disposing the frontend client's service container failed.";
  // After an earlier successful Dispose, both members are already empty, so this call does
  // nothing.
  try {
    Dispose();
  } catch (const std::exception& e) {
    // The inner try keeps a failing logger from throwing out of the destructor.
    try {
      log_->LogAt(Core::LogLevel::kWarning, &e, kFailure);
    } catch (...) {
    }
  } catch (...) {
    try {
      log_->LogWarning(kFailure);
    } catch (...) {
    }
  }
}

BaseLibrary::Clients::Frontend::IKorvaneFrontendClient& DisposableKorvaneFrontendClient::ApiClient()
    const {
  // The constructor guarantees a client, so null here means Dispose has run.
  if (!api_client_) {
    throw Core::InvalidOperationException("The frontend client has been disposed.");
  }
  return *api_client_;
}

void DisposableKorvaneFrontendClient::Dispose() {
  // Cleared before the container's disposal, so ApiClient fails from now on even when that
  // disposal throws.
  api_client_.reset();
  if (disposable_) {
    disposable_->Dispose();
    // Cleared only after Dispose returns. If the container's disposal throws, disposable_ stays
    // set, and a later Dispose, including the destructor's, disposes it again.
    disposable_.reset();
  }
}

}  // namespace Tarnwick::Korvanes::Notation::Commands
