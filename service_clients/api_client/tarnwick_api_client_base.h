#pragma once
// The base of every REST client class: it holds the client settings and
// applies the ambient sections to a request the operation has finished
// building.
#include <memory>

#include "service_clients/api_client/tarnwick_api_client_options.h"
#include "service_clients/http/http_message.h"

namespace Tarnwick::Application::Clients::ApiClient {

class TarnwickApiClientBase {
 public:
  virtual ~TarnwickApiClientBase() = default;

  const TarnwickApiClientOptions& Options() const { return *options_; }

  // With an active base-URL section, every occurrence of the registered base
  // URL (the options' `BaseUrl`, ending in "/") in the request URI is
  // replaced by the section's URL, given a trailing "/" when it lacks one.
  // With an active bearer-token section, the request's "Authorization"
  // header becomes "Bearer <token>"; a request header takes the place of the
  // HTTP client's default header of that name for this request only. With
  // no section active nothing changes. A rewritten absolute URI that does
  // not parse fails with `Core::UriFormatException`.
  void AdjustRequest(Commons::Http::HttpRequestMessage& request) const;

 protected:
  // `options` must not be null (an internal invariant of the registration).
  explicit TarnwickApiClientBase(std::shared_ptr<const TarnwickApiClientOptions> options);

 private:
  std::shared_ptr<const TarnwickApiClientOptions> options_;
};

}  // namespace Tarnwick::Application::Clients::ApiClient
