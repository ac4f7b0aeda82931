#pragma once
// Ambient overrides of the REST client's base URL and bearer token for the
// calls made while a section is active. Each kind has one slot per thread
// (this program's stand-in for an asynchronous flow): code running later on
// the same thread sees the section, other threads do not.
//
// Opening a section while one of the same kind is active fails with an
// invalid-operation error and leaves the active one in place. `Dispose`
// empties the slot without checking which section is current and restores
// no earlier value; it runs at most once per section, from the destructor
// when not called before. Sections are neither copied nor moved, so the
// slot never refers to a section that no longer exists.
#include <string>

#include "base_library/core/service_collection.h"

namespace Tarnwick::Application::Clients::ApiClient {

class TarnwickApiClientBaseUrlSection final : public Core::IDisposable {
 public:
  explicit TarnwickApiClientBaseUrlSection(std::string baseUrl);
  ~TarnwickApiClientBaseUrlSection() override;
  TarnwickApiClientBaseUrlSection(const TarnwickApiClientBaseUrlSection&) = delete;
  TarnwickApiClientBaseUrlSection& operator=(const TarnwickApiClientBaseUrlSection&) = delete;

  const std::string& BaseUrl() const { return base_url_; }
  void Dispose() override;

  // The active section of the current thread, or null.
  static const TarnwickApiClientBaseUrlSection* Current();

 private:
  std::string base_url_;
  bool disposed_ = false;
};

// Holds the API token: never shown in a text form or a log line.
class TarnwickApiClientBearerTokenSection final : public Core::IDisposable {
 public:
  explicit TarnwickApiClientBearerTokenSection(std::string bearerToken);
  ~TarnwickApiClientBearerTokenSection() override;
  TarnwickApiClientBearerTokenSection(const TarnwickApiClientBearerTokenSection&) = delete;
  TarnwickApiClientBearerTokenSection& operator=(const TarnwickApiClientBearerTokenSection&) =
      delete;

  const std::string& BearerToken() const { return bearer_token_; }
  void Dispose() override;

  static const TarnwickApiClientBearerTokenSection* Current();

 private:
  std::string bearer_token_;
  bool disposed_ = false;
};

}  // namespace Tarnwick::Application::Clients::ApiClient
