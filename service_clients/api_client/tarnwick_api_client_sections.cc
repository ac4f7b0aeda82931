/*
 * Keeps the active base-URL section and the active bearer-token section in two thread-local
 * pointers. A constructor claims its slot, Dispose (also run by the destructor) clears it, and
 * Current reads it. Readers therefore see only sections opened on their own thread.
 */
#include "service_clients/api_client/tarnwick_api_client_sections.h"

#include "base_library/core/exception.h"

namespace Tarnwick::Application::Clients::ApiClient {
namespace {

// These pointers do not own anything. Each one points at a section that lives elsewhere and clears
// the pointer when it is disposed.
thread_local const TarnwickApiClientBaseUrlSection* currentBaseUrlSection = nullptr;
thread_local const TarnwickApiClientBearerTokenSection* currentBearerTokenSection = nullptr;

}  // namespace

TarnwickApiClientBaseUrlSection::TarnwickApiClientBaseUrlSection(std::string baseUrl)
    : base_url_(std::move(baseUrl)) {
  // This check runs after base_url_ is set. A throw destroys the half-built section without
  // running its destructor, so the destructor's Dispose never clears the slot the active section
  // holds.
  if (currentBaseUrlSection != nullptr) {
    throw Core::InvalidOperationException(
        "Cannot create a new TarnwickApiClientBaseUrlSection when there is already an active "
        "one.");
  }
  currentBaseUrlSection = this;
}

TarnwickApiClientBaseUrlSection::~TarnwickApiClientBaseUrlSection() { Dispose(); }

void TarnwickApiClientBaseUrlSection::Dispose() {
  // The flag guards a second clear. Suppose section A is disposed, then B is opened, then A is
  // destroyed: the flag stops A's destructor from emptying B's slot.
  if (disposed_) return;
  disposed_ = true;
  currentBaseUrlSection = nullptr;
}

const TarnwickApiClientBaseUrlSection* TarnwickApiClientBaseUrlSection::Current() {
  return currentBaseUrlSection;
}

TarnwickApiClientBearerTokenSection::TarnwickApiClientBearerTokenSection(std::string bearerToken)
    : bearer_token_(std::move(bearerToken)) {
  // This follows the same rule as the base-URL constructor: a throw here skips the destructor, so
  // the active token section stays current.
  if (currentBearerTokenSection != nullptr) {
    throw Core::InvalidOperationException(
        "Cannot create a new TarnwickApiClientBearerTokenSection when there is already an active "
        "one.");
  }
  currentBearerTokenSection = this;
}

TarnwickApiClientBearerTokenSection::~TarnwickApiClientBearerTokenSection() { Dispose(); }

void TarnwickApiClientBearerTokenSection::Dispose() {
  if (disposed_) return;
  disposed_ = true;
  currentBearerTokenSection = nullptr;
}

const TarnwickApiClientBearerTokenSection* TarnwickApiClientBearerTokenSection::Current() {
  return currentBearerTokenSection;
}

}  // namespace Tarnwick::Application::Clients::ApiClient
